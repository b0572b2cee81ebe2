// The tcp check type of quorvane_check: the service opens a TCP connection to
// a host and port, optionally upgrades it to TLS, and matches the banner. The
// block's host is the check's target.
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

// The block's attributes, in the order of the set hash.
constexpr checkField kTCPFields[] = {
    {"banner_match", "banner_regexp", fieldForm::kText},
    {"ca_chain", "ca_chain", fieldForm::kText},
    {"certificate_file", "certificate_file", fieldForm::kText},
    {"ciphers", "ciphers", fieldForm::kText},
    {"", "host", fieldForm::kTarget},
    {"key_file", "key_file", fieldForm::kText},
    {"port", "port", fieldForm::kInt},
    {"use_ssl", "tls", fieldForm::kBool},
};

const attrDescrs& checkTCPDescriptions() {
  // The table is built on the first call and never deleted, so references to it stay valid even
  // while other statics are being destroyed at exit.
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
  // Inside this function the lambda hides the free function text that the translators use.
  // Optional and Required are set from one flag, so exactly one of them holds: host passes true
  // and gets Required, while ciphers passes false and gets Optional.
  auto text = [](const char* name, bool required, const char* expected) {
    return attr({.Type = ValueType::kString,
                 .Optional = !required,
                 .Required = required,
                 .ValidateFn = validateRegexp(name, ".+", expected)});
  };
  constexpr const char* kPath = "a file path, not empty";
  return {
      {"banner_regexp",
       attr({.Type = ValueType::kString,
             .Optional = true,
             .ValidateFn = validateFuncs(
                 {validateRegexp("banner_regexp", ".+", "a regular expression that is not empty"),
                  validateRegexpSyntax("banner_regexp")})})},
      {"ca_chain", text("ca_chain", false, kPath)},
      {"certificate_file", text("certificate_file", false, kPath)},
      {"ciphers", text("ciphers", false, "a cipher list, not empty")},
      {"host", text("host", true, "a host name or address, not empty")},
      {"key_file", text("key_file", false, kPath)},
      {"port", attr({.Type = ValueType::kInt,
                     .Required = true,
                     .ValidateFn = validateFuncs(
                         {validateIntMin("port", 1), validateIntMax("port", 65535)})})},
      {"tls", attr({.Type = ValueType::kBool, .Optional = true, .Default = Value(false)})},
  };
}

// Goes through the same field table as the reader and the hash, so a new attribute belongs in
// kTCPFields as well as in the schema and the descriptions. An empty list sets just the type.
qv::Status checkConfigToAPITCP(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "tcp";
  for (const Value& e : elements) writeFields(kTCPFields, hashElement(e), check);
  return qv::Status::OK();
}

qv::Status checkAPIToStateTCP(quorvaneCheck* check, framework::ResourceData* d) {
  const checkConfigMap& config = check->config();
  Value::Map elem;
  // A separate copy, so that whatever happens to it during the read leaves the check's own
  // configuration as it was. checkLeftovers judges this copy, which is why it has to run after
  // readFields.
  swamp scratch = config;
  configReader r(config, &elem, &scratch);
  readFields(kTCPFields, *check, &r, &elem);
  // An error here returns before storeCheckTypeBlock, so the block is not stored from a
  // configuration that was refused.
  QV_RETURN_IF_ERROR(
      checkLeftovers(scratch, leftoverPolicy::kLogging, leftoverPrint::kHideTolerated));
  return storeCheckTypeBlock(d, kCheckTCP, std::move(elem));
}

// The hash runs over the table in its order, so moving a row of kTCPFields changes the code of
// existing elements even though nothing in their values changed.
framework::HashCode hashCheckTCP(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  hashFields(kTCPFields, &w);
  return framework::HashString(buf);
}

// The writer takes the target from the host, whatever target says.
void validateCheckTCP(const Value::Map& config, const Value::Map* elem, framework::Diagnostics* d) {
  // No text for the target, or no tcp element, leaves nothing to compare. An empty target that is
  // given is still compared, unlike in the statsd check.
  std::optional<std::string> target = knownText(config, "target");
  if (!target || elem == nullptr) return;
  std::optional<std::string> host = knownText(*elem, "host");
  // The comparison is exact: target "db1" with host "db1" passes, while target "DB1" with host
  // "db1" is refused.
  if (host && *host != *target) {
    d->errors.push_back(qv::Errorf(
        "Invalid target specified (%q): a tcp check's target is its host (%q); set target "
        "to the host or leave it out",
        *target, *host));
  }
}

}  // namespace

// Ties the functions above into one entry. The target is derived from the attribute "host", the
// same one validateCheckTCP compares with, so the two have to name the same attribute. The reader
// uses this constant above its definition and so depends on a declaration in a header.
constexpr checkType kCheckTCP = {
    .block = "tcp",
    .serviceType = "tcp",
    .description = "TCP check configuration",
    .shape = ValueType::kSet,
    .descriptions = checkTCPDescriptions,
    .attributes = schemaCheckTCP,
    .writer = checkConfigToAPITCP,
    .reader = checkAPIToStateTCP,
    .hash = hashCheckTCP,
    .target = targetFromAttribute("host"),
    .validate = validateCheckTCP,
};

}  // namespace quorvane
