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

// Holds the request part of the schema, which schemaCheckHTTP() extends. Each call returns a new
// map, so a caller may add to its own without affecting others.
framework::SchemaMap httpRequestAttributes() {
  // Inside this function the lambda hides the element getter that is also called text. It builds a
  // string attribute that is either required or optional; leaving out the last argument passes an
  // empty Value as the default.
  auto text = [](bool required, framework::ValidateFunc validate, Value def = Value()) {
    return attr({.Type = ValueType::kString,
                 .Optional = !required,
                 .Required = required,
                 .Default = std::move(def),
                 .ValidateFn = std::move(validate)});
  };
  return {
      {"auth_method", text(false, validateRegexp("auth_method", "^(?:Basic|Digest|Auto)$"))},
      {"auth_password", attr({.Type = ValueType::kString,
                              .Optional = true,
                              .Sensitive = true,
                              .ValidateFn = validateRegexp("auth_password", "^.*")})},
      {"auth_user", text(false, validateRegexp("auth_user", "[^:]+"))},
      {"ca_chain", text(false, validateRegexp("ca_chain", ".+"))},
      {"certificate_file", text(false, validateRegexp("certificate_file", ".+"))},
      {"ciphers", text(false, validateRegexp("ciphers", ".+"))},
      // Authorization, Cookie and tokens travel as headers.
      {"headers", attr({.Type = ValueType::kMap,
                        .Optional = true,
                        .Sensitive = true,
                        .Elem = attr({.Type = ValueType::kString}),
                        .ValidateFn = validateHTTPHeaders})},
      {"key_file", text(false, validateRegexp("key_file", ".+"))},
      {"method", text(false, validateRegexp("method", "\\S+"), Value("GET"))},
      {"payload", text(false, validateRegexp("payload", "\\S+"))},
      {"read_limit", attr({.Type = ValueType::kInt,
                           .Optional = true,
                           .ValidateFn = validateFuncs({validateIntMin("read_limit", 0)})})},
      {"url", text(true, validateFuncs({validateHTTPURL("url", urlSchemeRequired)}))},
      {"version", text(false, validateStringIn("version", validHTTPVersions()), Value("1.1"))},
  };
}

namespace {

// The text attributes written under a key of their own name (or "body").
struct textKey {
  // Name in the service's config.
  const char* key;
  // Name in the schema and in the element; "body" against "body_regexp" is the one pair in the two
  // tables where it differs from the key.
  const char* attr;
};
// The text attributes are split into two tables because the headers come between them in the hash.
// The order of the entries is part of the hash too, so a new entry in the middle changes the hash
// of existing blocks.
constexpr textKey kLeadingTextKeys[] = {
    {"auth_method", "auth_method"}, {"auth_password", "auth_password"},
    {"auth_user", "auth_user"},     {"body", "body_regexp"},
    {"ca_chain", "ca_chain"},       {"certificate_file", "certificate_file"},
    {"ciphers", "ciphers"},         {"code", "code"},
    {"extract", "extract"},
};
constexpr textKey kTrailingTextKeys[] = {
    {"key_file", "key_file"}, {"method", "method"}, {"payload", "payload"}};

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
  // Builds an optional attribute that holds a regular expression. Two validators are combined: one
  // wants at least one character, the other checks the syntax of the expression.
  auto pattern = [](const char* name, Value def = Value()) {
    return attr(
        {.Type = ValueType::kString,
         .Optional = true,
         .Default = std::move(def),
         .ValidateFn = validateFuncs({validateRegexp(name, ".+"), validateRegexpSyntax(name)})});
  };
  // The request attributes come first and the three response rules are added to them. The default
  // for code, "^200$", is anchored at both ends, so 200 passes and 2000 does not.
  framework::SchemaMap m = httpRequestAttributes();
  m["body_regexp"] = pattern("body_regexp");
  m["code"] = pattern("code", Value("^200$"));
  m["extract"] = pattern("extract");
  return m;
}

// Flattens the element into the service's config. The values are assigned key by key, so a key
// with no attribute behind it is left alone, and a later element would overwrite an earlier one.
qv::Status checkConfigToAPIHTTP(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "http";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    for (const textKey& k : kLeadingTextKeys) check->config()[k.key] = text(elem, k.attr);
    // The config is flat, so each header gets a key of its own: a header "Accept" with the value
    // "text/html" is written as "header_Accept". The reader collects these keys again by the same
    // prefix, which therefore has to match in both places.
    for (const auto& [name, value] : textMap(elem, "headers")) {
      check->config()["header_" + name] = value;
    }
    for (const textKey& k : kTrailingTextKeys) check->config()[k.key] = text(elem, k.attr);
    // The config holds text, so the number is formatted. A limit of 0, which means no limit, is
    // written out as "0" rather than left out.
    check->config()["read_limit"] = qv::Sprintf("%d", integer(elem, "read_limit"));

    std::string url = text(elem, "url");
    check->config()["url"] = url;
    // Receives the check itself and not just its config, together with the url text stored above.
    // The reader has no attribute for a port and consumes that key, since the url already carries
    // it.
    applyURLHostPort(check, url);
    // Here the key and the attribute have different names; the reader maps "http_version" back to
    // "version".
    check->config()["http_version"] = text(elem, "version");
  }
  return qv::Status::OK();
}

// Mirrors the writer key by key. A key that the writer gains must also be read or consumed here,
// or it remains for the leftover check to judge.
qv::Status checkAPIToStateHTTP(quorvaneCheck* check, framework::ResourceData* d) {
  Value::Map elem;
  const checkConfigMap& config = check->config();
  // A separate copy, because the config stays constant as the source of the values while the
  // reader keeps track of handled keys in scratch.
  swamp scratch = config;
  configReader r(config, &elem, &scratch);

  for (const textKey& k : kLeadingTextKeys) r.configStringToState(k.key, k.attr);
  // Turns the "header_" keys back into one map attribute, so "header_Accept" returns as the entry
  // "Accept" of headers.
  r.configPrefixMapToState("header_", "headers");
  for (const textKey& k : kTrailingTextKeys) r.configStringToState(k.key, k.attr);
  r.configIntToState("read_limit", "read_limit");
  r.configStringToState("url", "url");
  r.configStringToState("http_version", "version");
  // The port is part of the url.
  r.consume("port");

  // Runs after the last read and after the port is consumed, since an earlier call would count
  // those keys as unknown. On an error nothing is stored.
  QV_RETURN_IF_ERROR(checkLeftovers(scratch, leftoverPolicy::kReturning));
  return storeCheckTypeBlock(d, kCheckHTTP, std::move(elem));
}

// Looks values up by attribute name, not by config key, because it works on the element. The
// sequence of the writes determines the hash: leading texts, headers, trailing texts, then read
// limit, url and version.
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

}  // namespace

// The attributes hook is schemaCheckHTTP, not httpRequestAttributes, because the latter lacks
// body_regexp, code and extract.
constexpr checkType kCheckHTTP = {
    .block = "http",
    .serviceType = "http",
    .shape = ValueType::kSet,
    .descriptions = checkHTTPDescriptions,
    .attributes = schemaCheckHTTP,
    .writer = checkConfigToAPIHTTP,
    .reader = checkAPIToStateHTTP,
    .hash = hashCheckHTTP,
};

}  // namespace quorvane
