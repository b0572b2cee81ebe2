// The tcp check type of quorvane_check: the service opens a TCP connection to
// a host and port, optionally upgrades it to TLS, and matches the banner. The
// block's host is the check's target.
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

// The text settings sent to the service under their own names, in key order.
constexpr const char* kFileTexts[] = {"ca_chain", "certificate_file", "ciphers"};

const attrDescrs& checkTCPDescriptions() {
  // Filled on the first call and kept for the life of the process. The keys are the block's
  // attribute names, which differ from the service's keys for banner_regexp and tls.
  static const attrDescrs* const t = new attrDescrs{
      {"banner_regexp",
       "This regular expression is matched against the response banner. If a match is not "
       "found, the check will be marked as bad."},
      {"ca_chain",
       "A path to a file containing all the certificate authorities that should be loaded to "
       "validate the remote certificate (for TLS checks)."},
      {"certificate_file",
       "A path to a file containing the client certificate that will be presented to the remote "
       "server (for TLS checks)."},
      {"ciphers", "A list of ciphers to be used when establishing a TLS connection"},
      {"host", "Specifies the host name or IP address to connect to for this TCP check"},
      {"key_file",
       "A path to a file containing key to be used in conjunction with the cilent certificate "
       "(for TLS checks)"},
      {"port", "Specifies the port on which the management interface can be reached."},
      {"tls", "Upgrade TCP connection to use TLS."},
  };
  return *t;
}

framework::SchemaMap schemaCheckTCP() {
  // One flag decides both Optional and Required, so exactly one of them is set. The pattern ".+"
  // refuses an empty text.
  auto text = [](const char* name, bool required) {
    return attr({.Type = ValueType::kString,
                 .Optional = !required,
                 .Required = required,
                 .ValidateFn = validateRegexp(name, ".+")});
  };
  // banner_regexp gets a second check on top of the non-empty one, so that a pattern with broken
  // syntax is refused here and does not travel to the service. The port has no default and must
  // lie between 1 and 65535.
  return {
      {"banner_regexp",
       attr({.Type = ValueType::kString,
             .Optional = true,
             .ValidateFn = validateFuncs(
                 {validateRegexp("banner_regexp", ".+"), validateRegexpSyntax("banner_regexp")})})},
      {"ca_chain", text("ca_chain", false)},
      {"certificate_file", text("certificate_file", false)},
      {"ciphers", text("ciphers", false)},
      {"host", text("host", true)},
      {"key_file", text("key_file", false)},
      {"port", attr({.Type = ValueType::kInt,
                     .Required = true,
                     .ValidateFn = validateFuncs(
                         {validateIntMin("port", 1), validateIntMax("port", 65535)})})},
      {"tls", attr({.Type = ValueType::kBool, .Optional = true, .Default = Value(false)})},
  };
}

// Two settings change their names on the way out: banner_regexp is sent as "banner_match" and tls
// as "use_ssl". The reader must undo both renamings. The last element wins if there are several,
// since all write the same keys.
qv::Status checkConfigToAPITCP(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "tcp";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    check->config()["banner_match"] = text(elem, "banner_regexp");
    for (const char* a : kFileTexts) check->config()[a] = text(elem, a);
    // The host is not a config key; it travels as the check's target, and the reader takes it from
    // there again.
    check->Target = text(elem, "host");
    check->config()["key_file"] = text(elem, "key_file");
    check->config()["port"] = qv::Sprintf("%d", integer(elem, "port"));
    // Written for both values, as "true" or "false", so turning tls off reaches the service as an
    // explicit setting.
    check->config()["use_ssl"] = qv::Sprintf("%t", flag(elem, "tls"));
  }
  return qv::Status::OK();
}

// Moves each known key from the config into the element under its attribute name. scratch is a
// copy of the config from which the handled keys are consumed, so checkLeftovers sees only keys
// that no line here knows.
qv::Status checkAPIToStateTCP(quorvaneCheck* check, framework::ResourceData* d) {
  const checkConfigMap& config = check->config();
  Value::Map elem;
  swamp scratch = config;
  configReader r(config, &elem, &scratch);
  r.configStringToState("banner_match", "banner_regexp");
  for (const char* a : kFileTexts) r.configStringToState(a, a);
  // Set directly, because the target is a field of the check and therefore plays no part in the
  // leftovers.
  elem["host"] = Value(check->Target);
  r.configStringToState("key_file", "key_file");
  r.configIntToState("port", "port");
  r.configLenientBoolToState("use_ssl", "tls");
  // Runs before the block is stored, so an error here returns without writing the block.
  QV_RETURN_IF_ERROR(
      checkLeftovers(scratch, leftoverPolicy::kLogging, leftoverPrint::kHideTolerated));
  return storeCheckTypeBlock(d, kCheckTCP, std::move(elem));
}

// Covers every attribute of the schema, so a change to any one of them can give the element a new
// identity in the set. The order of the calls is part of the result and must stay fixed, or
// unchanged blocks would hash differently.
framework::HashCode hashCheckTCP(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  w.writeHashString("banner_regexp");
  for (const char* a : kFileTexts) w.writeHashString(a);
  w.writeHashString("host");
  w.writeHashString("key_file");
  w.writeHashInt("port");
  w.writeHashBool("tls");
  return framework::HashString(buf);
}

}  // namespace

// Ties the block's name to its functions. The reader hands this same table to storeCheckTypeBlock,
// so the block it stores is the one described here.
constexpr checkType kCheckTCP = {
    .block = "tcp",
    .serviceType = "tcp",
    .shape = ValueType::kSet,
    .descriptions = checkTCPDescriptions,
    .attributes = schemaCheckTCP,
    .writer = checkConfigToAPITCP,
    .reader = checkAPIToStateTCP,
    .hash = hashCheckTCP,
};

}  // namespace quorvane
