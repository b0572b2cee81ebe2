/*
 * Flattens the provider's resource and data source maps into one table on first use, then lets an
 * input's first byte index it.
 */
#include "fuzz_schemas.h"

#include "quorvane/provider.h"

namespace qv_fuzz {

const std::vector<ResourceType>& ResourceTypes() {
  static const std::vector<ResourceType>* const types = [] {
    auto* out = new std::vector<ResourceType>;
    auto p = quorvane::Provider();
    for (const auto* m : {&p->ResourcesMap, &p->DataSourcesMap}) {
      for (const auto& [name, r] : *m) {
        framework::SchemaMap block = r->Schema;
        // Set on a copy of the block, replacing any declared "id".
        block["id"] = framework::NewSchema(
            {.Type = framework::ValueType::kString, .Optional = true, .Computed = true});
        out->push_back({name, framework::WireTypeOf(block)});
      }
    }
    return out;
  }();
  return *types;
}

const ResourceType& Pick(std::string_view input, std::string_view* payload) {
  const auto& types = ResourceTypes();
  if (input.empty()) {
    *payload = input;
    return types[0];
  }
  *payload = input.substr(1);
  // The cast matters where char is signed: byte 0xFF must index as 255, not as a converted -1.
  return types[static_cast<unsigned char>(input[0]) % types.size()];
}

}  // namespace qv_fuzz
