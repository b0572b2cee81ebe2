// One object's planned change in the words and layout Terraform prints it:
//
//     # quorvane_check.web will be created
//     + resource "quorvane_check" "web" {
//         + name = "web"
//         + tags = [
//             + "team:web",
//           ]
//
//         + http {
//             # At least one attribute in this block is (or was) sensitive,
//             # so its contents will not be displayed.
//           }
//       }
//
// A sensitive attribute shows as "(sensitive value)", a set block whose
// schema holds a sensitive attribute anywhere shows no contents (Terraform
// marks such an element as a whole), unknown values as "(known after apply)".
// Updates show what changes and count what does not ("# (3 unchanged
// attributes hidden)"), always showing id, name and tags; a change that forces
// replacement says so. Pure; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "plan_checks.h"
#include "tfplugin5.pb.h"
#include "values.h"

namespace tfdriver {

struct RenderInput {
  std::string addr;  // "quorvane_check.web"
  std::string type;  // "quorvane_check"
  std::string name;  // "web"
  bool data = false;
  Action action = Action::kNoOp;
  std::string what;  // in place of the action's words: "has changed" for what a refresh found
  const tfplugin5::Schema::Block* block = nullptr;
  Value prior;                             // null for a create or a read
  Value planned;                           // null for a delete
  std::vector<std::string> replace_paths;  // top-level names that force replacement
};

// The lines of one change, each ending in "\n", the first an empty line; ""
// for an action Terraform does not list (no-op).
std::string RenderChange(const RenderInput& in);

}  // namespace tfdriver
