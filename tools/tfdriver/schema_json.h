// The provider schema of a GetSchema answer as JSON, in the shape of
// `terraform providers schema -json` for one provider: "provider",
// "resource_schemas", "data_source_schemas", each {"version", "block"}.
//
// Pure function; a `type` that is not JSON is kept as its raw text.
#pragma once

#include <nlohmann/json.hpp>

#include "tfplugin5.pb.h"

namespace tfdriver {

nlohmann::json SchemaToJson(const tfplugin5::GetProviderSchema::Response& resp);
nlohmann::json BlockToJson(const tfplugin5::Schema::Block& block);

}  // namespace tfdriver
