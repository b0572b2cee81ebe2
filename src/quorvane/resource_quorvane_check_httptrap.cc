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

attrDescrs makeCheckHTTPTrapDescriptions() {
  return {
      {"async_metrics",
       "Specify whether httptrap metrics are logged immediately or held until the status message "
       "is emitted"},
      {"secret",
       "The secret that trap submissions must carry (letters, digits and underscores); the "
       "service adds it to the submission URL"},
  };
}

framework::SchemaMap makeCheckHTTPTrapAttributes() {
  framework::SchemaMap m;
  m["async_metrics"] =
      framework::NewSchema({.Type = ValueType::kBool, .Optional = true, .Default = Value(false)});
  m["secret"] = framework::NewSchema({.Type = ValueType::kString,
                                      .Optional = true,
                                      .Sensitive = true,
                                      .ValidateFn = validateRegexp("secret", "^[a-zA-Z0-9_]+$")});
  return m;
}

const std::shared_ptr<Schema>& schemaCheckHTTPTrap() {
  static const std::shared_ptr<Schema> kSchema = newCheckTypeSetSchema(hashCheckHTTPTrap);
  return kSchema;
}

qv::Status checkConfigToAPIHTTPTrap(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "httptrap";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    if (elemBool(elem, "async_metrics")) check->config()["asynch_metrics"] = "true";
    check->config()["secret"] = elemString(elem, "secret");
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateHTTPTrap(quorvaneCheck* check, framework::ResourceData* d) {
  Value::Map elem;
  const checkConfigMap config(check->config().begin(), check->config().end());
  swamp scratch = config;
  configReader r(config, &elem, &scratch);
  r.configStrictBoolToState("asynch_metrics", "async_metrics");
  r.configStringToState("secret", "secret");
  QV_RETURN_IF_ERROR(checkLeftovers(scratch, leftoverPolicy::kLogging));
  return storeCheckTypeBlock(d, "httptrap", std::move(elem), hashCheckHTTPTrap);
}

framework::HashCode hashCheckHTTPTrap(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  w.writeHashBool("async_metrics");
  w.writeHashString("secret");
  return framework::HashString(buf);
}

}  // namespace quorvane
