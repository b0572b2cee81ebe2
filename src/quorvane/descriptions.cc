/*
 * Joins attribute schemas with their description texts, either across a block of existing schemas
 * or while making one new computed attribute.
 */
#include "quorvane/descriptions.h"

#include <utility>

#include "base/format.h"
#include "quorvane/log.h"

namespace quorvane {

framework::SchemaMap convertToHelperSchema(const attrDescrs& table,
                                           const framework::SchemaMap& attributes) {
  framework::SchemaMap out;
  for (const auto& [name, schema] : attributes) {
    auto it = table.find(name);
    if (it != table.end() && !it->second.empty()) {
      // A null schema that has an entry in the table is passed through to the result without a
      // warning.
      if (schema) schema->Description = it->second;
    } else {
      logLine(qv::Sprintf("[WARN] PROVIDER BUG: Unable to find description for attr %q", name));
    }
    out.emplace(name, schema);
  }
  return out;
}

std::shared_ptr<framework::Schema> computedAttr(const attrDescrs& table, const std::string& name,
                                                framework::ValueType type) {
  framework::Schema s{.Type = type, .Computed = true};
  // Unlike in convertToHelperSchema, a missing entry is not logged here.
  if (auto it = table.find(name); it != table.end()) s.Description = it->second;
  return framework::NewSchema(std::move(s));
}

}  // namespace quorvane
