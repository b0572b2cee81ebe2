// The vorn check type of quorvane_check: a query the service runs over its own
// data, so the check's target is fixed.
#include <utility>

#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/descriptions.h"
#include "quorvane/element.h"
#include "quorvane/schema_builders.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

namespace {

const attrDescrs& checkVORNDescriptions() {
  static const attrDescrs* const t = new attrDescrs{{"query", "The query definition"}};
  return *t;
}

framework::SchemaMap checkVORNAttributes() {
  return {
      {"query", attr({.Type = ValueType::kString,
                      .Required = true,
                      .ValidateFn = validateRegexp("query", ".+")})},
  };
}

// The target is set whatever the elements hold, since the block has no attribute for it. The query
// is the only setting sent; with several elements the last one wins.
qv::Status checkConfigToAPIVORN(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "vorn";
  check->Target = kVORNTarget;
  for (const Value& e : elements) check->config()["query"] = text(hashElement(e), "query");
  return qv::Status::OK();
}

// Only the query is read back. The target is fixed by the writer, so it has no place in the block,
// and other config keys are ignored without a leftover check.
qv::Status checkAPIToStateVORN(quorvaneCheck* check, framework::ResourceData* d) {
  const api::CheckBundleConfig& config = check->config();
  // A missing query is stored as an empty text, and the lookup does not add the key to the config.
  auto it = config.find("query");
  return storeCheckTypeBlock(d, kCheckVORN,
                             {{"query", Value(it == config.end() ? std::string() : it->second)}});
}

// The query is the block's only attribute, so it alone decides the element's identity in the set.
framework::HashCode hashCheckVORN(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  w.writeHashString("query");
  return framework::HashString(buf);
}

}  // namespace

constexpr checkType kCheckVORN = {
    .block = "vorn",
    .serviceType = "vorn",
    .shape = ValueType::kSet,
    .descriptions = checkVORNDescriptions,
    .attributes = checkVORNAttributes,
    .writer = checkConfigToAPIVORN,
    .reader = checkAPIToStateVORN,
    .hash = hashCheckVORN,
};

}  // namespace quorvane
