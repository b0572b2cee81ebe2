#include <memory>
#include <utility>

#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/descriptions.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

// The query runs inside the service, so the check's target is fixed.
static constexpr char kVORNTarget[] = "q._vorn";

attrDescrs makeCheckVORNDescriptions() { return {{"query", "The query definition"}}; }

framework::SchemaMap makeCheckVORNAttributes() {
  framework::SchemaMap m;
  m["query"] = framework::NewSchema(
      {.Type = ValueType::kString, .Required = true, .ValidateFn = validateRegexp("query", ".+")});
  return m;
}

const std::shared_ptr<Schema>& schemaCheckVORN() {
  static const std::shared_ptr<Schema> kSchema = newCheckTypeSetSchema(hashCheckVORN);
  return kSchema;
}

qv::Status checkConfigToAPIVORN(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "vorn";
  check->Target = kVORNTarget;
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    if (elem.count("query")) check->config()["query"] = elemString(elem, "query");
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateVORN(quorvaneCheck* check, framework::ResourceData* d) {
  Value::Map elem;
  const api::CheckBundleConfig& config = check->config();
  auto it = config.find("query");
  elem["query"] = it == config.end() ? std::string() : it->second;
  return storeCheckTypeBlock(d, "vorn", std::move(elem), hashCheckVORN);
}

framework::HashCode hashCheckVORN(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  w.writeHashString("query");
  return framework::HashString(buf);
}

}  // namespace quorvane
