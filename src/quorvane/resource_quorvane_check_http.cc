#include "quorvane/resource_quorvane_check_http.h"

#include <utility>

#include "base/format.h"
#include "quorvane/check_translators.h"
#include "quorvane/descriptions.h"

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

// The text attributes written under a key of their own name (or "body").
struct textKey {
  const char* key;
  const char* attr;
};
constexpr textKey kLeadingTextKeys[] = {
    {"auth_method", "auth_method"}, {"auth_password", "auth_password"},
    {"auth_user", "auth_user"},     {"body", "body_regexp"},
    {"ca_chain", "ca_chain"},       {"certificate_file", "certificate_file"},
    {"ciphers", "ciphers"},         {"code", "code"},
    {"extract", "extract"},
};
constexpr textKey kTrailingTextKeys[] = {
    {"key_file", "key_file"}, {"method", "method"}, {"payload", "payload"}};

}  // namespace

const validStringValues& validHTTPVersions() {
  static const validStringValues kVersions = {"0.9", "1.0", "1.1", "2.0"};
  return kVersions;
}

attrDescrs makeCheckHTTPDescriptions() {
  return {
      {"auth_method", "The HTTP Authentication method"},
      {"auth_password", "The HTTP Authentication user password"},
      {"auth_user", "The HTTP Authentication user name"},
      {"body_regexp",
       "This regular expression is matched against the body of the response. If a match is not "
       "found, the check will be marked as \"bad."},
      {"ca_chain",
       "A path to a file containing all the certificate authorities that should be loaded to "
       "validate the remote certificate (for TLS checks)"},
      {"code",
       "The HTTP code that is expected. If the code received does not match this regular "
       "expression, the check is marked as \"bad.\""},
      {"ciphers", "A list of ciphers to be used in the TLS protocol (for HTTPS checks)"},
      {"certificate_file",
       "A path to a file containing the client certificate that will be presented to the remote "
       "server (for TLS-enabled checks)"},
      {"extract",
       "This regular expression is matched against the body of the response globally. The first "
       "capturing match is the key and the second capturing match is the value. Each key/value "
       "extracted is registered as a metric for the check."},
      {"headers", "Map of HTTP Headers to send along with HTTP Requests"},
      {"key_file",
       "A path to a file containing key to be used in conjunction with the cilent certificate "
       "(for TLS checks)"},
      {"method", "The HTTP method to use"},
      {"payload", "The information transferred as the payload of an HTTP request"},
      {"read_limit", "Sets an approximate limit on the data read (0 means no limit)"},
      {"url", "The URL to use as the target of the check"},
      {"version", "Sets the HTTP version for the check to use"},
  };
}

framework::SchemaMap makeCheckHTTPAttributes() {
  framework::SchemaMap m;
  m["auth_method"] = textAttr(false, validateRegexp("auth_method", "^(?:Basic|Digest|Auto)$"));
  m["auth_password"] = textAttr(false, validateRegexp("auth_password", "^.*"));
  m["auth_password"]->Sensitive = true;
  m["auth_user"] = textAttr(false, validateRegexp("auth_user", "[^:]+"));
  m["body_regexp"] = textAttr(false, validateRegexp("body_regexp", ".+"));
  m["ca_chain"] = textAttr(false, validateRegexp("ca_chain", ".+"));
  m["certificate_file"] = textAttr(false, validateRegexp("certificate_file", ".+"));
  m["ciphers"] = textAttr(false, validateRegexp("ciphers", ".+"));
  m["code"] = textAttr(false, validateRegexp("code", ".+"), Value("^200$"));
  m["extract"] = textAttr(false, validateRegexp("extract", ".+"));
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
    s.ValidateFn = validateFuncs({validateIntMin("read_limit", 0)});
    m["read_limit"] = std::make_shared<Schema>(std::move(s));
  }
  m["url"] = textAttr(true, validateFuncs({validateHTTPURL("url", urlSchemeRequired)}));
  m["version"] = textAttr(false, validateStringIn("version", validHTTPVersions()), Value("1.1"));
  return m;
}

const std::shared_ptr<Schema>& schemaCheckHTTP() {
  static const std::shared_ptr<Schema> kSchema = newCheckTypeSetSchema(hashCheckHTTP);
  return kSchema;
}

qv::Status checkConfigToAPIHTTP(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "http";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    for (const textKey& k : kLeadingTextKeys) check->config()[k.key] = elemString(elem, k.attr);
    for (const auto& [name, value] : elemStringMap(elem, "headers")) {
      check->config()["header_" + name] = value;
    }
    for (const textKey& k : kTrailingTextKeys) check->config()[k.key] = elemString(elem, k.attr);
    check->config()["read_limit"] = qv::Sprintf("%d", elemInt(elem, "read_limit"));

    std::string url = elemString(elem, "url");
    check->config()["url"] = url;
    applyURLHostPort(check, url);
    check->config()["http_version"] = elemString(elem, "version");
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateHTTP(quorvaneCheck* check, framework::ResourceData* d) {
  Value::Map elem;
  const checkConfigMap& config = check->config();
  swamp scratch = config;
  configReader r(config, &elem, &scratch);

  for (const textKey& k : kLeadingTextKeys) r.configStringToState(k.key, k.attr);
  r.configPrefixMapToState("header_", "headers");
  for (const textKey& k : kTrailingTextKeys) r.configStringToState(k.key, k.attr);
  r.configIntToState("read_limit", "read_limit");
  r.configStringToState("url", "url");
  r.configStringToState("http_version", "version");
  // The port is part of the url.
  r.consume("port");

  QV_RETURN_IF_ERROR(checkLeftovers(scratch, leftoverPolicy::kReturning));
  return storeCheckTypeBlock(d, "http", std::move(elem), hashCheckHTTP);
}

framework::HashCode hashCheckHTTP(Value& v) {
  const Value::Map& elem = hashElement(v);
  std::string buf = newHashBuffer();
  hashWriter w(elem, &buf);
  for (const textKey& k : kLeadingTextKeys) w.writeHashString(k.attr);
  w.writeHashStringMap("headers");
  for (const textKey& k : kTrailingTextKeys) w.writeHashString(k.attr);
  w.writeHashInt("read_limit");
  w.writeHashString("url");
  w.writeHashString("version");
  return framework::HashString(buf);
}

}  // namespace quorvane
