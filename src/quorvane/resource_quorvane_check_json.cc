// The json check type of quorvane_check: the service requests a URL over HTTP
// or HTTPS and reads a JSON document's values as metrics.
#include <cstdlib>
#include <optional>
#include <string_view>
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

// The block's attributes, in the order of the set hash.
constexpr checkField kJSONFields[] = {
    {"auth_method", "auth_method", fieldForm::kOptionalText},
    {"auth_password", "auth_password", fieldForm::kOptionalText},
    {"auth_user", "auth_user", fieldForm::kOptionalText},
    {"ca_chain", "ca_chain", fieldForm::kOptionalText},
    {"certificate_file", "certificate_file", fieldForm::kOptionalText},
    {"ciphers", "ciphers", fieldForm::kOptionalText},
    {"header_", "headers", fieldForm::kTextMap},
    {"key_file", "key_file", fieldForm::kOptionalText},
    {"method", "method", fieldForm::kOptionalText},
    {"payload", "payload", fieldForm::kOptionalText},
    {"port", "port", fieldForm::kOptionalInt},
    {"read_limit", "read_limit", fieldForm::kOptionalInt},
    {"url", "url", fieldForm::kOptionalText},
    {"http_version", "version", fieldForm::kOptionalText},
};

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

framework::SchemaMap schemaCheckJSON() {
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
    writeFields(kJSONFields, elem, check);
    applyURLPort(check, text(elem, "url"));
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateJSON(quorvaneCheck* check, framework::ResourceData* d) {
  Value::Map elem;
  const checkConfigMap& config = check->config();
  swamp scratch = config;
  configReader r(config, &elem, &scratch);
  readFields(kJSONFields, *check, &r, &elem);
  QV_RETURN_IF_ERROR(
      checkLeftovers(scratch, leftoverPolicy::kReturning, leftoverPrint::kHideTolerated));
  return storeCheckTypeBlock(d, kCheckJSON, std::move(elem));
}

framework::HashCode checkJSONConfigChecksum(Value& v) {
  const Value::Map& elem = hashElement(v);
  std::string buf = newHashBuffer();
  hashWriter w(elem, &buf);
  for (const checkField& f : kJSONFields) {
    if (std::string_view(f.attr) != "port") {
      hashField(f, &w);
      continue;
    }
    // The port the service is given: with port 0 the writer sends the URL's
    // port, which then reads back as port. Hashing that port lets a configured
    // 0 and the port read back be one element, instead of a change on every
    // plan.
    int64_t port = integer(elem, "port");
    if (port == 0) {
      std::optional<urlHostPort> hp = parseURLHostPort(text(elem, "url"));
      if (hp && !hp->port.empty()) port = std::strtoll(hp->port.c_str(), nullptr, 10);
    }
    if (port != 0) buf += qv::Sprintf("%x", port);
  }
  return framework::HashString(buf);
}

}  // namespace

constexpr checkType kCheckJSON = {
    .block = "json",
    .serviceType = "json",
    .description = "JSON check configuration",
    .shape = ValueType::kSet,
    .descriptions = checkJSONDescriptions,
    .attributes = schemaCheckJSON,
    .writer = checkConfigToAPIJSON,
    .reader = checkAPIToStateJSON,
    .hash = checkJSONConfigChecksum,
    .target = targetFollowsURL("url"),
};

}  // namespace quorvane
