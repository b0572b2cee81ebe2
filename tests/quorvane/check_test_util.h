// Test helpers: a resource-data accessor over the check's own schema, filled the
// way a plan fills it (defaults applied, block elements complete).
#pragma once

#include <memory>
#include <string>

#include "framework/resource_data_tree.h"
#include "framework/schema.h"
#include "framework/value.h"
#include "framework/value_conversion.h"

namespace quorvane {
namespace testing_util {

inline std::shared_ptr<framework::SchemaMap> withID(const framework::SchemaMap& m) {
  auto s = std::make_shared<framework::SchemaMap>(m);
  if (!s->count("id")) {
    (*s)["id"] = framework::NewSchema(
        {.Type = framework::ValueType::kString, .Optional = true, .Computed = true});
  }
  return s;
}

// Every attribute of the schema: the given value converted to its type and
// filled with defaults, or its default / zero value.
inline framework::Value::Map planned(const framework::SchemaMap& schema,
                                     const framework::Value::Map& config) {
  framework::Value::Map out;
  for (const auto& [name, s] : schema) {
    auto it = config.find(name);
    framework::Value v;
    if (it != config.end()) {
      auto c = framework::ConvertValue(framework::FillValue(it->second, *s, true), *s, name);
      v = c.ok() ? *c : framework::Value();
    }
    if (v.IsNull() && s->Computed && !s->Optional && !s->Required) continue;
    if (v.IsNull() && s->Computed && it == config.end() && s->Default.IsNull()) continue;
    out[name] = framework::FillValue(v, *s, /*with_defaults=*/true);
  }
  return out;
}

inline std::unique_ptr<framework::ResourceDataTree> dataFor(const framework::SchemaMap& schema,
                                                            const framework::Value::Map& config,
                                                            std::string id = "") {
  auto s = withID(schema);
  framework::Value::Map state = planned(*s, config);
  auto d = std::make_unique<framework::ResourceDataTree>(s, state);
  if (!id.empty()) d->SetId(id);
  return d;
}

inline framework::Value elems(framework::Value::Map m) {
  return framework::Value(framework::Value::List{framework::Value(std::move(m))});
}

}  // namespace testing_util
}  // namespace quorvane
