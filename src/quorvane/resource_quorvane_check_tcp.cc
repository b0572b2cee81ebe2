// The tcp check type of quorvane_check: the service opens a TCP connection to
// a host and port, optionally upgrades it to TLS, and matches the banner. The
// block's host is the check's target.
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

std::shared_ptr<Schema> tcpText(const std::string& name, bool required) {
  Schema s;
  s.Type = ValueType::kString;
  s.Required = required;
  s.Optional = !required;
  s.ValidateFn = validateRegexp(name, ".+");
  return std::make_shared<Schema>(std::move(s));
}

// The text settings sent to the service under their own names, in key order.
constexpr const char* kFileTexts[] = {"ca_chain", "certificate_file", "ciphers"};

}  // namespace

attrDescrs makeCheckTCPDescriptions() {
  return {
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
}

framework::SchemaMap makeCheckTCPAttributes() {
  framework::SchemaMap m;
  m["banner_regexp"] = tcpText("banner_regexp", false);
  for (const char* a : kFileTexts) m[a] = tcpText(a, false);
  m["host"] = tcpText("host", true);
  m["key_file"] = tcpText("key_file", false);
  {
    Schema s;
    s.Type = ValueType::kInt;
    s.Required = true;
    s.ValidateFn = validateFuncs({validateIntMin("port", 0), validateIntMax("port", 65535)});
    m["port"] = std::make_shared<Schema>(std::move(s));
  }
  {
    Schema s;
    s.Type = ValueType::kBool;
    s.Optional = true;
    s.Default = Value(false);
    m["tls"] = std::make_shared<Schema>(std::move(s));
  }
  return m;
}

const std::shared_ptr<Schema>& schemaCheckTCP() {
  static const std::shared_ptr<Schema> kSchema = newCheckTypeSetSchema(hashCheckTCP);
  return kSchema;
}

qv::Status checkConfigToAPITCP(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "tcp";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    if (elem.count("banner_regexp")) {
      check->config()["banner_match"] = elemString(elem, "banner_regexp");
    }
    for (const char* a : kFileTexts) {
      if (elem.count(a)) check->config()[a] = elemString(elem, a);
    }
    if (elem.count("host")) check->Target = elemString(elem, "host");
    if (elem.count("key_file")) check->config()["key_file"] = elemString(elem, "key_file");
    if (elem.count("port")) check->config()["port"] = qv::Sprintf("%d", elemInt(elem, "port"));
    if (elem.count("tls")) check->config()["use_ssl"] = qv::Sprintf("%t", elemBool(elem, "tls"));
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateTCP(quorvaneCheck* check, framework::ResourceData* d) {
  const checkConfigMap& config = check->config();
  Value::Map elem;
  swamp scratch = config;
  configReader r(config, &elem, &scratch);
  r.configStringToState("banner_match", "banner_regexp");
  for (const char* a : kFileTexts) r.configStringToState(a, a);
  elem["host"] = Value(check->Target);
  r.configStringToState("key_file", "key_file");
  r.configIntToState("port", "port");
  r.configLenientBoolToState("use_ssl", "tls");
  QV_RETURN_IF_ERROR(
      checkLeftovers(scratch, leftoverPolicy::kLogging, leftoverPrint::kHideTolerated));
  return storeCheckTypeBlock(d, "tcp", std::move(elem), hashCheckTCP);
}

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

}  // namespace quorvane
