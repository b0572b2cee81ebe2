// The promtext check type of quorvane_check: the service scrapes metrics in the
// Prometheus text format from a URL. Like json, the check's target and (when no
// port is set) the port come from the URL.
#include <charconv>
#include <optional>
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

// Maps a promtext block, a required url and a port, to the service's config and back. Port 0
// stands for the URL's own port, and the functions have to agree on that: the writer leaves the
// key to applyURLPort, and the hash looks the port up in the URL. If one of them changes alone, a
// block read back may no longer hash like the configured one.
const attrDescrs& checkPromTextDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"port",
       "Specifies the port on which the prometheus metrics can be scraped (default 443, sent "
       "even when the url names another port; set 0 to use the url's port)"},
      {"url", "The URL to use as the target of the check"},
  };
  return *t;
}

// The port's range starts at 0 and not 1 because 0 has a meaning here. Leaving port out gives 443,
// so the URL's port is used only when 0 is set.
framework::SchemaMap schemaCheckPromText() {
  return {
      {"port", attr({.Type = ValueType::kInt,
                     .Optional = true,
                     .Default = Value(443),
                     .ValidateFn = validateFuncs(
                         {validateIntMin("port", 0), validateIntMax("port", 65535)})})},
      {"url", attr({.Type = ValueType::kString,
                    .Required = true,
                    .ValidateFn = validateFuncs({validateHTTPURL("url", urlSchemeRequired)})})},
  };
}

qv::Status checkConfigToAPIPromText(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "promtext";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    // Port 0 is not written, so that the key is still unset when applyURLPort runs after this
    // step.
    if (int64_t port = integer(elem, "port"); port != 0) {
      check->config()["port"] = qv::Sprintf("%d", port);
    }
    std::string url = text(elem, "url");
    check->config()["url"] = url;
    applyURLPort(check, url);
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStatePromText(quorvaneCheck* check, framework::ResourceData* d) {
  const checkConfigMap& config = check->config();
  Value::Map elem;
  // The reader works on this copy, which is then checked for leftovers, while config itself stays
  // unchanged.
  swamp scratch = config;
  configReader r(config, &elem, &scratch);
  r.configNonZeroIntToState("port", "port");
  r.configNonEmptyStringToState("url", "url");
  // An error here ends the read before the block is stored, so state does not receive a partly
  // understood check.
  QV_RETURN_IF_ERROR(
      checkLeftovers(scratch, leftoverPolicy::kReturning, leftoverPrint::kHideTolerated));
  return storeCheckTypeBlock(d, kCheckPromText, std::move(elem));
}

framework::HashCode checkPromTextConfigChecksum(Value& v) {
  const Value::Map& elem = hashElement(v);
  std::string buf = newHashBuffer();
  hashWriter w(elem, &buf);
  if (integer(elem, "port") != 0) {
    w.writeHashNonZeroInt("port");
  } else if (std::optional<urlHostPort> hp = parseURLHostPort(text(elem, "url"));
             hp && !hp->port.empty()) {
    // With no port set the writer sends the URL's port, and that is what reads
    // back: both forms are one configuration and must be one identity.
    int64_t port = 0;
    const char* end = hp->port.data() + hp->port.size();
    auto [ptr, ec] = std::from_chars(hp->port.data(), end, port);
    buf.append(ec == std::errc() && ptr == end ? qv::Sprintf("%x", port) : hp->port);
  }
  w.writeHashString("url");
  return framework::HashString(buf);
}

}  // namespace

constexpr checkType kCheckPromText = {
    .block = "promtext",
    .serviceType = "promtext",
    .description = "Prometheus URL scraper check configuration",
    .shape = ValueType::kSet,
    .descriptions = checkPromTextDescriptions,
    .attributes = schemaCheckPromText,
    .writer = checkConfigToAPIPromText,
    .reader = checkAPIToStatePromText,
    .hash = checkPromTextConfigChecksum,
    .target = targetFollowsURL("url"),
};

}  // namespace quorvane
