// The quorvane_account data source: the account the API token belongs to, or
// another account by its CID, read from the service and never changed.
//
// The constructor builds a fresh definition per call; the read handler works on
// its own accessor and shares only the provider's client, so reads may run at
// once. A fetch error is returned as the client made it, with nothing written.
#pragma once

#include <memory>
#include <string>

#include "framework/resource_data.h"
#include "framework/schema.h"
#include "quorvane/descriptions.h"

namespace quorvane {

// Attribute name -> description, read by direct look-up (no warnings); the
// attributes of the nested blocks under "<block>.<attribute>".
const std::map<schemaAttr, std::string>& accountDescriptions();

std::shared_ptr<framework::Resource> dataSourceQuorvaneAccount();

qv::Status dataSourceQuorvaneAccountRead(framework::ResourceData* d, const framework::Meta& meta);

}  // namespace quorvane
