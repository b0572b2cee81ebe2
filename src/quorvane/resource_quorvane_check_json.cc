// The json check type of quorvane_check: the service requests a URL over HTTP
// or HTTPS and reads a JSON document's values as metrics.
#include <cstdlib>
#include <utility>

#include "base/format.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/descriptions.h"
#include "quorvane/element.h"
#include "quorvane/resource_quorvane_check_http.h"
#include "quorvane/schema_builders.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

namespace {

// Turns a json block into the flat text config the service takes, and back again. The writer fills
// the check's config from the block, the reader rebuilds the block from that config, and the hash
// gives the block its identity in the set. All three walk this list and kTrailingTexts, whose
// names serve both as attribute and as config key, so a name must also exist in the schema. Schema
// and descriptions are those of the http request with a port entry of their own.
constexpr const char* kLeadingTexts[] = {"auth_method", "auth_password",    "auth_user",
                                         "ca_chain",    "certificate_file", "ciphers"};
// The hash writes the headers between the two lists, so moving a name within or across them
// changes the hash of an unchanged block.
constexpr const char* kTrailingTexts[] = {"key_file", "method", "payload"};

const attrDescrs& checkJSONDescriptions() {
  static const attrDescrs* const t = [] {
    // Works on a copy, so the port text set here does not reach the http check's own table.
    auto* table = new attrDescrs(httpRequestDescriptions());
    (*table)["port"] =
        "Specifies the port on which the management interface can be reached (default 443, sent "
        "even when the url names another port; set 0 to use the url's port)";
    return table;
  }();
  return *t;
}

framework::SchemaMap checkJSONAttributes() {
  framework::SchemaMap m = httpRequestAttributes();
  m["port"] = attr(
      {.Type = ValueType::kInt,
       .Optional = true,
       .Default = Value(443),
       .ValidateFn = validateFuncs({validateIntMin("port", 0), validateIntMax("port", 65535)})});
  return m;
}

qv::Status checkConfigToAPIJSON(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "json";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    for (const char* a : kLeadingTexts) check->config()[a] = text(elem, a);
    for (const auto& [name, value] : textMap(elem, "headers")) {
      check->config()["header_" + name] = value;
    }
    for (const char* a : kTrailingTexts) check->config()[a] = text(elem, a);
    // Port 0 leaves the key out here, and the port then comes from the url through
    // applyURLHostPort: 0 with a url on port 8443 is sent as "8443", while the default 443 is sent
    // as it stands.
    if (int64_t port = integer(elem, "port"); port != 0) {
      check->config()["port"] = qv::Sprintf("%d", port);
    }
    if (int64_t limit = integer(elem, "read_limit"); limit != 0) {
      check->config()["read_limit"] = qv::Sprintf("%d", limit);
    }

    std::string url = text(elem, "url");
    check->config()["url"] = url;
    applyURLHostPort(check, url);
    // The attribute is version but the config key is "http_version"; the reader maps it back.
    check->config()["http_version"] = text(elem, "version");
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

  // Has to follow the reads above, since it judges what they left in scratch, the copy of the
  // config. An error ends the reader before anything is stored.
  QV_RETURN_IF_ERROR(
      checkLeftovers(scratch, leftoverPolicy::kReturning, leftoverPrint::kHideTolerated));
  return storeCheckTypeBlock(d, kCheckJSON, std::move(elem));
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
  int64_t port = integer(elem, "port");
  if (port == 0) {
    std::optional<urlHostPort> hp = parseURLHostPort(text(elem, "url"));
    if (hp && !hp->port.empty()) port = std::strtoll(hp->port.c_str(), nullptr, 10);
  }
  // Port 8443, set directly or taken from the url under port 0, adds "20fb" either way. Port 0
  // with a url that names no port adds nothing.
  if (port != 0) buf += qv::Sprintf("%x", port);
  w.writeHashNonZeroInt("read_limit");
  w.writeHashString("url");
  w.writeHashString("version");
  return framework::HashString(buf);
}

}  // namespace

constexpr checkType kCheckJSON = {
    .block = "json",
    .serviceType = "json",
    .shape = ValueType::kSet,
    .descriptions = checkJSONDescriptions,
    .attributes = checkJSONAttributes,
    .writer = checkConfigToAPIJSON,
    .reader = checkAPIToStateJSON,
    .hash = checkJSONConfigChecksum,
};

}  // namespace quorvane
