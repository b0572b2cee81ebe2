#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/format.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/descriptions.h"
#include "quorvane/duration.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Diagnostics;
using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

Diagnostics oneError(std::string message) {
  Diagnostics d;
  d.errors.push_back(qv::Status::Error(std::move(message)));
  return d;
}

// The service keeps the availability as a whole percentage; a fraction would be
// cut off and then differ from the configuration on every plan.
framework::ValidateFunc validateWholeNumber(schemaAttr attrName) {
  return [attrName = std::move(attrName)](const Value& v, const std::string&) {
    if (v.kind() != Value::Kind::kFloat && v.kind() != Value::Kind::kInt) return Diagnostics{};
    double f = v.AsFloat();
    if (std::trunc(f) != f) {
      return oneError(qv::Sprintf(
          "Invalid %s specified (%v): must be a whole number, the service keeps no fractions",
          attrName, f));
    }
    return Diagnostics{};
  };
}

// The service keeps the interval in whole milliseconds.
framework::ValidateFunc validateWholeMilliseconds(schemaAttr attrName) {
  return [attrName = std::move(attrName)](const Value& v, const std::string&) {
    if (v.kind() != Value::Kind::kString) return Diagnostics{};
    qv::Result<Duration> d = parseDuration(v.AsString());
    if (d.ok() && *d % kMillisecond != 0) {
      return oneError(qv::Sprintf(
          "Invalid %s specified (%q): must be a whole number of milliseconds, the service keeps "
          "no finer interval",
          attrName, v.AsString()));
    }
    return Diagnostics{};
  };
}

// A whole decimal text, with an optional sign, as a signed 64-bit integer.
qv::Result<int64_t> parseInt64(const std::string& s) {
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  if (begin != end && *begin == '+') ++begin;
  int64_t n = 0;
  auto [ptr, ec] = std::from_chars(begin, end, n);
  if (ec == std::errc::result_out_of_range) {
    return qv::Errorf("strconv.ParseInt: parsing %q: value out of range", s);
  }
  if (ec != std::errc() || ptr != end || begin == end || (begin != s.data() && *begin == '-')) {
    return qv::Errorf("strconv.ParseInt: parsing %q: invalid syntax", s);
  }
  return n;
}

// A decimal number text as a 64-bit float; surrounding blanks are refused.
qv::Result<double> parseFloat64(const std::string& s) {
  if (s.empty() || std::isspace(static_cast<unsigned char>(s.front())) != 0) {
    return qv::Errorf("strconv.ParseFloat: parsing %q: invalid syntax", s);
  }
  char* end = nullptr;
  errno = 0;
  double f = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) {
    return qv::Errorf("strconv.ParseFloat: parsing %q: invalid syntax", s);
  }
  if (errno == ERANGE && std::isinf(f)) {
    return qv::Errorf("strconv.ParseFloat: parsing %q: value out of range", s);
  }
  return f;
}

std::string configText(const api::CheckBundleConfig& config, const char* key) {
  auto it = config.find(key);
  return it == config.end() ? std::string() : it->second;
}

qv::Status parseFailure(const qv::Status& err, const char* key) {
  return err.WrapTemplate(qv::Sprintf("unable to parse %s: {{err}}", key));
}

}  // namespace

attrDescrs makeCheckICMPPingDescriptions() {
  return {
      {"availability",
       "The percentage of ICMP available required for the check to be considered \"good.\""},
      {"count", "The number of ICMP requests to send during a single check."},
      {"interval", "The number of milliseconds between ICMP requests."},
  };
}

framework::SchemaMap makeCheckICMPPingAttributes() {
  framework::SchemaMap m;
  m["availability"] =
      framework::NewSchema({.Type = ValueType::kFloat,
                            .Optional = true,
                            .Default = Value(100.0),
                            .ValidateFn = validateFuncs({validateFloatMin("availability", 0),
                                                         validateFloatMax("availability", 100),
                                                         validateWholeNumber("availability")})});
  m["count"] = framework::NewSchema(
      {.Type = ValueType::kInt,
       .Optional = true,
       .Default = Value(5),
       .ValidateFn = validateFuncs({validateIntMin("count", 0), validateIntMax("count", 20)})});
  m["interval"] = framework::NewSchema(
      {.Type = ValueType::kString,
       .Optional = true,
       .Default = Value("2s"),
       .ValidateFn = validateFuncs({validateDurationMin("interval", "100\u00b5s"),
                                    validateDurationMax("interval", "5m"),
                                    validateWholeMilliseconds("interval")})});
  return m;
}

const std::shared_ptr<Schema>& schemaCheckICMPPing() {
  static const std::shared_ptr<Schema> kSchema = newCheckTypeSetSchema(hashCheckICMPPing);
  return kSchema;
}

qv::Status checkConfigToAPIICMPPing(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "ping_icmp";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    double avail = 0;
    if (auto it = elem.find("availability"); it != elem.end()) avail = it->second.AsFloat();
    check->config()["avail_needed"] = qv::Sprintf("%d", static_cast<int64_t>(std::trunc(avail)));
    check->config()["count"] = qv::Sprintf("%d", elemInt(elem, "count"));
    // The validators refuse a text that is no duration; should one get here it counts as zero.
    qv::Result<Duration> interval = parseDuration(elemString(elem, "interval"));
    Duration ms = interval.ok() ? *interval / kMillisecond : 0;
    check->config()["interval"] = qv::Sprintf("%d", ms);
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateICMPPing(quorvaneCheck* check, framework::ResourceData* d) {
  const api::CheckBundleConfig& config = check->config();
  qv::Result<double> avail = parseFloat64(configText(config, "avail_needed"));
  if (!avail.ok()) return parseFailure(avail.status(), "avail_needed");
  qv::Result<int64_t> count = parseInt64(configText(config, "count"));
  if (!count.ok()) return parseFailure(count.status(), "count");
  qv::Result<Duration> interval = parseDuration(configText(config, "interval") + "ms");
  if (!interval.ok()) return parseFailure(interval.status(), "interval");

  Value::Map elem;
  elem["availability"] = *avail;
  elem["count"] = *count;
  elem["interval"] = durationString(*interval);
  return storeCheckTypeBlock(d, "icmp_ping", std::move(elem), hashCheckICMPPing);
}

framework::HashCode hashCheckICMPPing(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  w.writeHashFloat("availability");
  w.writeHashInt("count");
  w.writeHashDuration("interval");
  return framework::HashString(buf);
}

}  // namespace quorvane
