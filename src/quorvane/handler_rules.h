// Rules every resource's handlers follow, applied once where the resources are
// registered (Provider()), so that no resource has to remember them:
//  - A delete that meets 404 succeeds and clears the identifier: the object,
//    or the graph an overlay set lives in, is gone, which is what a delete
//    wants. This holds whether the first request found it gone (a destroy
//    without refresh after a delete outside Terraform) or a repeat did (the
//    answer to a DELETE that went through was lost).
//  - A create that failed with an unknown outcome (it went out, no answer came,
//    and the service may hold the object: api/lost_create.h) gets the command
//    that takes the object over, "terraform import <type>.<name> <id>", after
//    its error. The API client knows the kind and the object's name; the
//    resource type is Terraform's, known here. The protocol does not tell a
//    provider the resource's name, so the line names it as "<name>".
//  - The notices the API client gives during a create (api/notices.h: an
//    object taken over after a lost answer) are shown as warnings.
//
// Thread-safety: the wrapped handlers are as safe as the handlers they wrap.
#pragma once

#include <string>

#include "framework/schema.h"

namespace quorvane {

// Wraps r's Create and Delete (those it has) with the rules above; typeName is
// the resource type ("quorvane_worksheet").
void applyHandlerRules(const std::string& typeName, framework::Resource* r);

// The command that takes an object of typeName over, with placeholders for the
// resource's name and the object's identifier.
std::string importCommand(const std::string& typeName);

}  // namespace quorvane
