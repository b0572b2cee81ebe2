#include "quorvane/resource_quorvane_check_json.h"

#include <cstdlib>
#include <utility>

#include "base/format.h"
#include "quorvane/check_translators.h"
#include "quorvane/descriptions.h"
#include "quorvane/resource_quorvane_check_http.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

std::shared_ptr<Schema> textAttr(bool required, framework::ValidateFunc validate,
                                 Value def = Value()) {
  Schema s;
  s.Type = ValueType::kString;
  s.Required = required;
  s.Optional = !required;
  s.Default = std::move(def);
  s.ValidateFn = std::move(validate);
  return std::make_shared<Schema>(std::move(s));
}

constexpr const char* kLeadingTexts[] = {"auth_method", "auth_password",    "auth_user",
                                         "ca_chain",    "certificate_file", "ciphers"};
constexpr const char* kTrailingTexts[] = {"key_file", "method", "payload"};

}  // namespace

attrDescrs makeCheckJSONDescriptions() {
  return {
      {"auth_method", "The HTTP Authentication method"},
      {"auth_password", "The HTTP Authentication user password"},
      {"auth_user", "The HTTP Authentication user name"},
      {"ca_chain",
       "A path to a file containing all the certificate authorities that should be loaded to "
       "validate the remote certificate (for TLS checks)"},
      {"certificate_file",
       "A path to a file containing the client certificate that will be presented to the remote "
       "server (for TLS-enabled checks)"},
      {"ciphers", "A list of ciphers to be used in the TLS protocol (for HTTPS checks)"},
      {"headers", "Map of HTTP Headers to send along with HTTP Requests"},
      {"key_file",
       "A path to a file containing key to be used in conjunction with the cilent certificate "
       "(for TLS checks)"},
      {"method", "The HTTP method to use"},
      {"payload", "The information transferred as the payload of an HTTP request"},
      {"port",
       "Specifies the port on which the management interface can be reached (default 443, sent "
       "even when the url names another port; set 0 to use the url's port)"},
      {"read_limit", "Sets an approximate limit on the data read (0 means no limit)"},
      {"url", "The URL to use as the target of the check"},
      {"version", "Sets the HTTP version for the check to use"},
  };
}

framework::SchemaMap makeCheckJSONAttributes() {
  framework::SchemaMap m;
  m["auth_method"] = textAttr(false, validateRegexp("auth_method", "^(?:Basic|Digest|Auto)$"));
  m["auth_password"] = textAttr(false, validateRegexp("auth_password", "^.*"));
  m["auth_password"]->Sensitive = true;
  m["auth_user"] = textAttr(false, validateRegexp("auth_user", "[^:]+"));
  m["ca_chain"] = textAttr(false, validateRegexp("ca_chain", ".+"));
  m["certificate_file"] = textAttr(false, validateRegexp("certificate_file", ".+"));
  m["ciphers"] = textAttr(false, validateRegexp("ciphers", ".+"));
  {
    Schema s;
    s.Type = ValueType::kMap;
    s.Optional = true;
    s.Sensitive = true;  // Authorization, Cookie and tokens travel as headers
    Schema elem;
    elem.Type = ValueType::kString;
    s.Elem = std::make_shared<Schema>(std::move(elem));
    s.ValidateFn = validateHTTPHeaders;
    m["headers"] = std::make_shared<Schema>(std::move(s));
  }
  m["key_file"] = textAttr(false, validateRegexp("key_file", ".+"));
  m["method"] = textAttr(false, validateRegexp("method", "\\S+"), Value("GET"));
  m["payload"] = textAttr(false, validateRegexp("payload", "\\S+"));
  {
    Schema s;
    s.Type = ValueType::kInt;
    s.Optional = true;
    s.Default = Value(443);
    s.ValidateFn = validateFuncs({validateIntMin("port", 0), validateIntMax("port", 65535)});
    m["port"] = std::make_shared<Schema>(std::move(s));
  }
  {
    Schema s;
    s.Type = ValueType::kInt;
    s.Optional = true;
    s.ValidateFn = validateFuncs({validateIntMin("read_limit", 0)});
    m["read_limit"] = std::make_shared<Schema>(std::move(s));
  }
  m["url"] = textAttr(true, validateFuncs({validateHTTPURL("url", urlSchemeRequired)}));
  m["version"] = textAttr(false, validateStringIn("version", validHTTPVersions()), Value("1.1"));
  return m;
}

const std::shared_ptr<Schema>& schemaCheckJSON() {
  static const std::shared_ptr<Schema> kSchema = newCheckTypeSetSchema(checkJSONConfigChecksum);
  return kSchema;
}

qv::Status checkConfigToAPIJSON(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "json";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    for (const char* a : kLeadingTexts) check->config()[a] = elemString(elem, a);
    for (const auto& [name, value] : elemStringMap(elem, "headers")) {
      check->config()["header_" + name] = value;
    }
    for (const char* a : kTrailingTexts) check->config()[a] = elemString(elem, a);
    if (int64_t port = elemInt(elem, "port"); port != 0) {
      check->config()["port"] = qv::Sprintf("%d", port);
    }
    if (int64_t limit = elemInt(elem, "read_limit"); limit != 0) {
      check->config()["read_limit"] = qv::Sprintf("%d", limit);
    }

    std::string url = elemString(elem, "url");
    check->config()["url"] = url;
    applyURLHostPort(check, url);
    check->config()["http_version"] = elemString(elem, "version");
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateJSON(quorvaneCheck* check, framework::ResourceData* d) {
  Value::Map elem;
  const checkConfigMap& config = check->config();
  swamp scratch = config;
  configReader r(config, &elem, &scratch);

  for (const char* a : kLeadingTexts) r.configNonEmptyStringToState(a, a);
  r.configPrefixMapToState("header_", "headers");
  for (const char* a : kTrailingTexts) r.configNonEmptyStringToState(a, a);
  r.configNonZeroIntToState("port", "port");
  r.configNonZeroIntToState("read_limit", "read_limit");
  r.configNonEmptyStringToState("url", "url");
  r.configNonEmptyStringToState("http_version", "version");

  QV_RETURN_IF_ERROR(
      checkLeftovers(scratch, leftoverPolicy::kReturning, leftoverPrint::kHideTolerated));
  return storeCheckTypeBlock(d, "json", std::move(elem), checkJSONConfigChecksum);
}

framework::HashCode checkJSONConfigChecksum(Value& v) {
  const Value::Map& elem = hashElement(v);
  std::string buf = newHashBuffer();
  hashWriter w(elem, &buf);
  for (const char* a : kLeadingTexts) w.writeHashString(a);
  w.writeHashStringMap("headers");
  for (const char* a : kTrailingTexts) w.writeHashString(a);
  // The port the service is given: with port 0 the writer sends the URL's port,
  // which then reads back as port. Hashing that port lets a configured 0 and
  // the port read back be one element, instead of a change on every plan.
  int64_t port = elemInt(elem, "port");
  if (port == 0) {
    std::optional<urlHostPort> hp = parseURLHostPort(elemString(elem, "url"));
    if (hp && !hp->port.empty()) port = std::strtoll(hp->port.c_str(), nullptr, 10);
  }
  if (port != 0) buf += qv::Sprintf("%x", port);
  w.writeHashNonZeroInt("read_limit");
  w.writeHashString("url");
  w.writeHashString("version");
  return framework::HashString(buf);
}

}  // namespace quorvane
