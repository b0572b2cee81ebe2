// The redis check type of quorvane_check: the service runs a command (INFO by
// default) against a Redis server, the check's target, and collects what it
// returns.
#include <string>
#include <utility>

#include "base/format.h"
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

// Carries a redis block's command, database index, password and port to the service's config and
// back. The writer sends all four keys every time, the reader takes the same four and hands what
// remains to the leftover check, and the hash covers all four, so a change to any of them makes a
// different set element. A new attribute therefore needs a place in the descriptions, schema,
// writer, reader and hash.
const attrDescrs& checkRedisDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"command", "The redis command to run to gather stats, default: INFO."},
      {"db_index", "The database index to query, defaults to zero"},
      {"password", "The pass required to run the command."},
      {"port", "Specifies the port on which the Redis instance can be reached."},
  };
  return *t;
}

// An omitted command, index or port gets its default here, so the writer sends "INFO", "0" and
// "6379" for a block that sets none of them. The password has no default, and an empty one is
// refused when it is set explicitly.
framework::SchemaMap schemaCheckRedis() {
  return {
      {"command",
       attr({.Type = ValueType::kString,
             .Optional = true,
             .Default = Value("INFO"),
             .ValidateFn = validateRegexp("command", ".+", "a command, not empty (\"INFO\")")})},
      {"db_index", attr({.Type = ValueType::kInt,
                         .Optional = true,
                         .Default = Value(0),
                         .ValidateFn = validateIntMin("db_index", 0)})},
      {"password", attr({.Type = ValueType::kString,
                         .Optional = true,
                         .Sensitive = true,
                         .ValidateFn = validateRegexp("password", ".+", "a password, not empty")})},
      {"port", attr({.Type = ValueType::kInt,
                     .Optional = true,
                     .Default = Value(6379),
                     .ValidateFn = validateFuncs(
                         {validateIntMin("port", 1), validateIntMax("port", 65535)})})},
  };
}

qv::Status checkConfigToAPIRedis(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "redis";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    check->config()["command"] = text(elem, "command");
    // The service's key is "dbindex", without the underscore of the attribute db_index; the reader
    // has to use the same pair of names.
    check->config()["dbindex"] = qv::Sprintf("%d", integer(elem, "db_index"));
    // The key is sent without a test for an empty value, so a block without a password still sends
    // it.
    check->config()["password"] = text(elem, "password");
    check->config()["port"] = qv::Sprintf("%d", integer(elem, "port"));
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateRedis(quorvaneCheck* check, framework::ResourceData* d) {
  const checkConfigMap& config = check->config();
  Value::Map elem;
  // This is a separate copy, so working through it does not alter the check's own config.
  swamp scratch = config;
  configReader r(config, &elem, &scratch);
  r.configStringToState("command", "command");
  r.configIntToState("dbindex", "db_index");
  r.configStringToState("password", "password");
  r.configIntToState("port", "port");
  // Leftover keys are handled under the logging policy here, where promtext uses the returning
  // one.
  QV_RETURN_IF_ERROR(
      checkLeftovers(scratch, leftoverPolicy::kLogging, leftoverPrint::kHideTolerated));
  return storeCheckTypeBlock(d, kCheckRedis, std::move(elem));
}

framework::HashCode hashCheckRedis(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  // The order of these writes is part of the result: moving one changes the hash of existing
  // blocks even though their values are the same.
  w.writeHashString("command");
  w.writeHashInt("db_index");
  w.writeHashString("password");
  w.writeHashInt("port");
  return framework::HashString(buf);
}

}  // namespace

constexpr checkType kCheckRedis = {
    .block = "redis",
    .serviceType = "redis",
    .description = "Redis check configuration",
    .shape = ValueType::kSet,
    .descriptions = checkRedisDescriptions,
    .attributes = schemaCheckRedis,
    .writer = checkConfigToAPIRedis,
    .reader = checkAPIToStateRedis,
    .hash = hashCheckRedis,
    .target = targetNone(),
};

}  // namespace quorvane
