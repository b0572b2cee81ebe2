// The httptrap check type of quorvane_check: the service accepts metrics
// submitted to it over HTTP.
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

const attrDescrs& checkHTTPTrapDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"async_metrics",
       "Specify whether httptrap metrics are logged immediately or held until the status message "
       "is emitted"},
      {"secret",
       "The secret that trap submissions must carry (letters, digits and underscores); the "
       "service adds it to the submission URL"},
  };
  return *t;
}

framework::SchemaMap schemaCheckHTTPTrap() {
  return {
      {"async_metrics",
       attr({.Type = ValueType::kBool, .Optional = true, .Default = Value(false)})},
      {"secret", attr({.Type = ValueType::kString,
                       .Optional = true,
                       .Sensitive = true,
                       .ValidateFn = validateRegexp("secret", "^[a-zA-Z0-9_]+$",
                                                    "letters, digits and underscores")})},
  };
}

// The two attributes are treated differently: the flag reaches the config just when it is true,
// while the secret is assigned for each element, set or not.
qv::Status checkConfigToAPIHTTPTrap(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "httptrap";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    // The service's key is spelled "asynch_metrics", with an h that the attribute lacks. For false
    // no key is written, so false and unset look the same in the config.
    if (flag(elem, "async_metrics")) check->config()["asynch_metrics"] = "true";
    check->config()["secret"] = text(elem, "secret");
  }
  return qv::Status::OK();
}

// Reads both keys into a new element, translating the service's spelling of the flag back to the
// attribute's, and stores the block as the last step.
qv::Status checkAPIToStateHTTPTrap(quorvaneCheck* check, framework::ResourceData* d) {
  Value::Map elem;
  const checkConfigMap config(check->config().begin(), check->config().end());
  swamp scratch = config;
  configReader r(config, &elem, &scratch);
  r.configStrictBoolToState("asynch_metrics", "async_metrics");
  r.configStringToState("secret", "secret");
  // The policy is kLogging, where the external and http readers pass kReturning. An error status
  // from the call would still end the read before the block is stored.
  QV_RETURN_IF_ERROR(checkLeftovers(scratch, leftoverPolicy::kLogging));
  return storeCheckTypeBlock(d, kCheckHTTPTrap, std::move(elem));
}

// Hashes the flag before the secret. Both names are those of the attributes, so the service's
// spelling of the flag plays no part in it.
framework::HashCode hashCheckHTTPTrap(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  w.writeHashBool("async_metrics");
  w.writeHashString("secret");
  return framework::HashString(buf);
}

}  // namespace

constexpr checkType kCheckHTTPTrap = {
    .block = "httptrap",
    .serviceType = "httptrap",
    .description = "HTTP Trap check configuration",
    .shape = ValueType::kSet,
    .descriptions = checkHTTPTrapDescriptions,
    .attributes = schemaCheckHTTPTrap,
    .writer = checkConfigToAPIHTTPTrap,
    .reader = checkAPIToStateHTTPTrap,
    .hash = hashCheckHTTPTrap,
    .target = targetNone(),
};

}  // namespace quorvane
