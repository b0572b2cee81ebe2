// The redis check type of quorvane_check: the service runs a command (INFO by
// default) against a Redis server, the check's target, and collects what it
// returns.
#include <string>
#include <utility>

#include "base/format.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/descriptions.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

std::shared_ptr<Schema> redisAttr(ValueType type, Value def, framework::ValidateFunc validate) {
  Schema s;
  s.Type = type;
  s.Optional = true;
  s.Default = std::move(def);
  s.ValidateFn = std::move(validate);
  return std::make_shared<Schema>(std::move(s));
}

}  // namespace

attrDescrs makeCheckRedisDescriptions() {
  return {
      {"command", "The redis command to run to gather stats, default: INFO."},
      {"db_index", "The database index to query, defaults to zero"},
      {"password", "The pass required to run the command."},
      {"port", "Specifies the port on which the Redis instance can be reached."},
  };
}

framework::SchemaMap makeCheckRedisAttributes() {
  framework::SchemaMap m;
  m["command"] = redisAttr(ValueType::kString, Value("INFO"), validateRegexp("command", ".+"));
  m["db_index"] = redisAttr(ValueType::kInt, Value(0), validateIntMin("db_index", 0));
  m["password"] = redisAttr(ValueType::kString, Value(), validateRegexp("password", ".+"));
  m["password"]->Sensitive = true;
  m["port"] = redisAttr(ValueType::kInt, Value(6379),
                        validateFuncs({validateIntMin("port", 0), validateIntMax("port", 65535)}));
  return m;
}

const std::shared_ptr<Schema>& schemaCheckRedis() {
  static const std::shared_ptr<Schema> kSchema = newCheckTypeSetSchema(hashCheckRedis);
  return kSchema;
}

qv::Status checkConfigToAPIRedis(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "redis";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    if (elem.count("command")) check->config()["command"] = elemString(elem, "command");
    if (elem.count("db_index")) {
      check->config()["dbindex"] = qv::Sprintf("%d", elemInt(elem, "db_index"));
    }
    if (elem.count("password")) check->config()["password"] = elemString(elem, "password");
    if (elem.count("port")) check->config()["port"] = qv::Sprintf("%d", elemInt(elem, "port"));
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateRedis(quorvaneCheck* check, framework::ResourceData* d) {
  const checkConfigMap& config = check->config();
  Value::Map elem;
  swamp scratch = config;
  configReader r(config, &elem, &scratch);
  r.configStringToState("command", "command");
  r.configIntToState("dbindex", "db_index");
  r.configStringToState("password", "password");
  r.configIntToState("port", "port");
  QV_RETURN_IF_ERROR(
      checkLeftovers(scratch, leftoverPolicy::kLogging, leftoverPrint::kHideTolerated));
  return storeCheckTypeBlock(d, "redis", std::move(elem), hashCheckRedis);
}

framework::HashCode hashCheckRedis(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  w.writeHashString("command");
  w.writeHashInt("db_index");
  w.writeHashString("password");
  w.writeHashInt("port");
  return framework::HashString(buf);
}

}  // namespace quorvane
