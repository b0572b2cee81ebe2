// The http check type of quorvane_check: the service requests a URL and judges
// the response by its status code, its body and its extracted values.
#include "quorvane/resource_quorvane_check_http.h"

#include <utility>

#include "base/format.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/descriptions.h"
#include "quorvane/element.h"
#include "quorvane/schema_builders.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

// Returns a reference to a set built once. The version attribute below validates against it, so a
// version added here is accepted there without another change.
const validStringValues& validHTTPVersions() {
  static const validStringValues kVersions = {"0.9", "1.0", "1.1", "2.0"};
  return kVersions;
}

// Covers just the attributes that belong to the request itself. The http type copies this table
// and adds its response rules, so entries added here also show up in its descriptions.
const attrDescrs& httpRequestDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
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
      {"read_limit", "Sets an approximate limit on the data read (0 means no limit)"},
      {"url", "The URL to use as the target of the check"},
      {"version", "Sets the HTTP version for the check to use"},
  };
  return *t;
}

framework::SchemaMap httpRequestAttributes() {
  auto text = [](bool required, framework::ValidateFunc validate, Value def = Value()) {
    return attr({.Type = ValueType::kString,
                 .Optional = !required,
                 .Required = required,
                 .Default = std::move(def),
                 .ValidateFn = std::move(validate)});
  };
  constexpr const char* kPath = "a file path, not empty";
  return {
      {"auth_method", text(false, validateRegexp("auth_method", "^(?:Basic|Digest|Auto)$",
                                                 "one of \"Basic\", \"Digest\", \"Auto\""))},
      {"auth_password", attr({.Type = ValueType::kString,
                              .Optional = true,
                              .Sensitive = true,
                              .ValidateFn = validateRegexp("auth_password", "^.*", "any text")})},
      {"auth_user", text(false, validateRegexp("auth_user", "[^:]+", "a user name, not empty"))},
      {"ca_chain", text(false, validateRegexp("ca_chain", ".+", kPath))},
      {"certificate_file", text(false, validateRegexp("certificate_file", ".+", kPath))},
      {"ciphers", text(false, validateRegexp("ciphers", ".+", "a cipher list, not empty"))},
      // Authorization, Cookie and tokens travel as headers.
      {"headers", attr({.Type = ValueType::kMap,
                        .Optional = true,
                        .Sensitive = true,
                        .Elem = attr({.Type = ValueType::kString}),
                        .ValidateFn = validateHTTPHeaders})},
      {"key_file", text(false, validateRegexp("key_file", ".+", kPath))},
      // A request line holds the method as one token.
      {"method", text(false,
                      validateRegexp("method", "^[!#$%&'*+.^_`|~0-9A-Za-z-]+$",
                                     "an HTTP method, one word (\"GET\", \"POST\")"),
                      Value("GET"))},
      {"payload",
       text(false, validateRegexp("payload", "\\S+", "a payload holding more than blanks"))},
      {"read_limit", attr({.Type = ValueType::kInt,
                           .Optional = true,
                           .ValidateFn = validateFuncs({validateIntMin("read_limit", 0)})})},
      {"url", text(true, validateFuncs({validateHTTPURL("url", urlSchemeRequired)}))},
      {"version", text(false, validateStringIn("version", validHTTPVersions()), Value("1.1"))},
  };
}

namespace {

// The block's attributes, in the order of the set hash.
constexpr checkField kHTTPFields[] = {
    {"auth_method", "auth_method", fieldForm::kText},
    {"auth_password", "auth_password", fieldForm::kText},
    {"auth_user", "auth_user", fieldForm::kText},
    {"body", "body_regexp", fieldForm::kText},
    {"ca_chain", "ca_chain", fieldForm::kText},
    {"certificate_file", "certificate_file", fieldForm::kText},
    {"ciphers", "ciphers", fieldForm::kText},
    {"code", "code", fieldForm::kText},
    {"extract", "extract", fieldForm::kText},
    {"header_", "headers", fieldForm::kTextMap},
    {"key_file", "key_file", fieldForm::kText},
    {"method", "method", fieldForm::kText},
    {"payload", "payload", fieldForm::kText},
    {"read_limit", "read_limit", fieldForm::kInt},
    {"url", "url", fieldForm::kText},
    {"http_version", "version", fieldForm::kText},
};

// Starts from a copy of the shared request table, so the added entries do not leak into the one
// returned by httpRequestDescriptions().
const attrDescrs& checkHTTPDescriptions() {
  static const attrDescrs* const t = [] {
    auto* table = new attrDescrs(httpRequestDescriptions());
    table->insert({
        {"body_regexp",
         "This regular expression is matched against the body of the response. If a match is not "
         "found, the check will be marked as \"bad."},
        {"code",
         "The HTTP code that is expected. If the code received does not match this regular "
         "expression, the check is marked as \"bad.\""},
        {"extract",
         "This regular expression is matched against the body of the response globally. The first "
         "capturing match is the key and the second capturing match is the value. Each key/value "
         "extracted is registered as a metric for the check."},
    });
    return table;
  }();
  return *t;
}

framework::SchemaMap schemaCheckHTTP() {
  auto pattern = [](const char* name, Value def = Value()) {
    return attr({.Type = ValueType::kString,
                 .Optional = true,
                 .Default = std::move(def),
                 .ValidateFn = validateFuncs(
                     {validateRegexp(name, ".+", "a regular expression that is not empty"),
                      validateRegexpSyntax(name)})});
  };
  framework::SchemaMap m = httpRequestAttributes();
  m["body_regexp"] = pattern("body_regexp");
  m["code"] = pattern("code", Value("^200$"));
  m["extract"] = pattern("extract");
  return m;
}

qv::Status checkConfigToAPIHTTP(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "http";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    writeFields(kHTTPFields, elem, check);
    applyURLPort(check, text(elem, "url"));
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateHTTP(quorvaneCheck* check, framework::ResourceData* d) {
  Value::Map elem;
  const checkConfigMap& config = check->config();
  swamp scratch = config;
  configReader r(config, &elem, &scratch);
  readFields(kHTTPFields, *check, &r, &elem);
  // The port is part of the url.
  r.consume("port");

  QV_RETURN_IF_ERROR(checkLeftovers(scratch, leftoverPolicy::kReturning));
  return storeCheckTypeBlock(d, kCheckHTTP, std::move(elem));
}

framework::HashCode hashCheckHTTP(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  hashFields(kHTTPFields, &w);
  return framework::HashString(buf);
}

}  // namespace

constexpr checkType kCheckHTTP = {
    .block = "http",
    .serviceType = "http",
    .description = "HTTP check configuration",
    .shape = ValueType::kSet,
    .descriptions = checkHTTPDescriptions,
    .attributes = schemaCheckHTTP,
    .writer = checkConfigToAPIHTTP,
    .reader = checkAPIToStateHTTP,
    .hash = hashCheckHTTP,
    .target = targetFollowsURL("url"),
};

}  // namespace quorvane
