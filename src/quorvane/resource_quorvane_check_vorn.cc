// The vorn check type of quorvane_check: a query the service runs over its own
// data, so the check's target is fixed.
#include <optional>
#include <string>
#include <utility>

#include "base/format.h"
#include "quorvane/check_rules.h"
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
  // Built once on first use and kept for the life of the process, so the returned reference does
  // not go stale.
  static const attrDescrs* const t = new attrDescrs{{"query", "The query definition"}};
  return *t;
}

// The pattern has no anchors, so one matching character anywhere is enough and a query of several
// lines passes.
framework::SchemaMap schemaCheckVORN() {
  return {
      {"query", attr({.Type = ValueType::kString,
                      .Required = true,
                      .ValidateFn = validateRegexp("query", ".+", "a query that is not empty")})},
  };
}

qv::Status checkConfigToAPIVORN(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "vorn";
  // The attribute and the configuration key are both "query", and the reader looks up the same
  // key. With several elements the last one wins; with none the key is not touched.
  for (const Value& e : elements) check->config()["query"] = text(hashElement(e), "query");
  return qv::Status::OK();
}

qv::Status checkAPIToStateVORN(quorvaneCheck* check, framework::ResourceData* d) {
  const api::CheckBundleConfig& config = check->config();
  // A configuration without the key is stored as an empty query rather than reported as an error.
  auto it = config.find("query");
  return storeCheckTypeBlock(d, kCheckVORN,
                             {{"query", Value(it == config.end() ? std::string() : it->second)}});
}

// The query is the block's one attribute and so the whole input of the hash; an attribute added to
// the schema has to be written here too, or elements that differ just in it would share a code.
framework::HashCode hashCheckVORN(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  w.writeHashString("query");
  return framework::HashString(buf);
}

// The target is the service's own: no other is sent.
void validateCheckVORN(const Value::Map& config, const Value::Map*, framework::Diagnostics* d) {
  // A target left out passes, and so does one spelled exactly as the constant; anything else is
  // refused.
  if (std::optional<std::string> target = knownText(config, "target");
      target && *target != kVORNTarget) {
    d->errors.push_back(
        qv::Errorf("Invalid target specified (%q): a vorn check's target is always %q; leave "
                   "target out",
                   *target, kVORNTarget));
  }
}

}  // namespace

// The constant kVORNTarget serves both the target rule here and the comparison in
// validateCheckVORN, so changing it moves both together.
constexpr checkType kCheckVORN = {
    .block = "vorn",
    .serviceType = "vorn",
    .description = "VORN check configuration",
    .shape = ValueType::kSet,
    .descriptions = checkVORNDescriptions,
    .attributes = schemaCheckVORN,
    .writer = checkConfigToAPIVORN,
    .reader = checkAPIToStateVORN,
    .hash = hashCheckVORN,
    .target = targetFixed(kVORNTarget),
    .validate = validateCheckVORN,
};

}  // namespace quorvane
