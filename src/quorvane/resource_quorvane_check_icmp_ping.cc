// The icmp_ping check type of quorvane_check (service type "ping_icmp"): the
// service sends ICMP echo requests to the target and measures the replies.
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "base/format.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/duration.h"
#include "quorvane/element.h"
#include "quorvane/schema_builders.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Diagnostics;
using framework::Value;
using framework::ValueType;

namespace {

// Packs one message into the form a validator returns. An empty Diagnostics, by contrast, means
// that the value passed.
Diagnostics oneError(std::string message) {
  Diagnostics d;
  d.errors.push_back(qv::Status::Error(std::move(message)));
  return d;
}

// The service keeps the availability as a whole percentage; a fraction would be
// cut off and then differ from the configuration on every plan.
framework::ValidateFunc validateWholeNumber(schemaAttr attrName) {
  // The lambda owns its copy of the attribute name, since it outlives this call as part of the
  // schema.
  return [attrName = std::move(attrName)](const Value& v, const std::string&) {
    // Values of other kinds pass here without an error; this validator judges just the fraction of
    // a number.
    if (v.kind() != Value::Kind::kFloat && v.kind() != Value::Kind::kInt) return Diagnostics{};
    double f = v.AsFloat();
    // Compares the number with itself cut to a whole: 99.5 becomes 99 and is refused, 100.0 stays
    // equal and passes.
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
    // A text that does not parse is left to the other duration validators. For "1500µs" the
    // remainder is 500 microseconds, so it is refused; "1.5s" is 1500 whole milliseconds and
    // passes. Together with the minimum of 100µs in the schema, this makes 1ms the shortest
    // interval accepted.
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
  // std::from_chars does not accept a leading plus, so it is skipped here.
  if (begin != end && *begin == '+') ++begin;
  int64_t n = 0;
  auto [ptr, ec] = std::from_chars(begin, end, n);
  if (ec == std::errc::result_out_of_range) {
    return qv::Errorf("strconv.ParseInt: parsing %q: value out of range", s);
  }
  // Besides plain syntax errors this catches trailing text such as "12a", where parsing stops
  // before the end, a lone "+", and "+-5", where from_chars would take the minus left after the
  // skipped plus.
  if (ec != std::errc() || ptr != end || begin == end || (begin != s.data() && *begin == '-')) {
    return qv::Errorf("strconv.ParseInt: parsing %q: invalid syntax", s);
  }
  return n;
}

// A decimal number text as a 64-bit float; surrounding blanks are refused.
qv::Result<double> parseFloat64(const std::string& s) {
  // strtod skips leading blanks on its own, so they have to be refused beforehand. Trailing ones
  // are caught below, because parsing then ends before the end of the text.
  if (s.empty() || std::isspace(static_cast<unsigned char>(s.front())) != 0) {
    return qv::Errorf("strconv.ParseFloat: parsing %q: invalid syntax", s);
  }
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE could
  // otherwise be mistaken for a new one.
  errno = 0;
  double f = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) {
    return qv::Errorf("strconv.ParseFloat: parsing %q: invalid syntax", s);
  }
  // ERANGE is also reported for numbers too close to zero. Those are accepted with the tiny or
  // zero result; just an overflow to infinity is an error.
  if (errno == ERANGE && std::isinf(f)) {
    return qv::Errorf("strconv.ParseFloat: parsing %q: value out of range", s);
  }
  return f;
}

// A missing key reads as empty text. Both number parsers refuse that, so the state reader reports
// a missing "avail_needed" or "count" as a parse failure instead of assuming a value.
std::string configText(const api::CheckBundleConfig& config, const char* key) {
  auto it = config.find(key);
  return it == config.end() ? std::string() : it->second;
}

// The form the read gives an interval back in ("1500ms" -> "1.5s"); a text
// that is no duration stays as it is for validation to report.
std::string intervalAsRead(const Value& v) {
  if (v.kind() != Value::Kind::kString) return "";
  qv::Result<Duration> d = parseDuration(v.AsString());
  return d.ok() ? durationString(*d) : v.AsString();
}

// Sprintf fills in the key and leaves {{err}} in place, which WrapTemplate then uses as the spot
// for the underlying error.
qv::Status parseFailure(const qv::Status& err, const char* key) {
  return err.WrapTemplate(qv::Sprintf("unable to parse %s: {{err}}", key));
}

const attrDescrs& checkICMPPingDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"availability",
       "The percentage of ICMP available required for the check to be considered \"good.\""},
      {"count", "The number of ICMP requests to send during a single check."},
      {"interval", "The number of milliseconds between ICMP requests."},
  };
  return *t;
}

framework::SchemaMap schemaCheckICMPPing() {
  return {
      {"availability", attr({.Type = ValueType::kFloat,
                             .Optional = true,
                             .Default = Value(100.0),
                             .ValidateFn = validateFuncs({validateFloatMin("availability", 0),
                                                          validateFloatMax("availability", 100),
                                                          validateWholeNumber("availability")})})},
      {"count", attr({.Type = ValueType::kInt,
                      .Optional = true,
                      .Default = Value(5),
                      .ValidateFn = validateFuncs(
                          {validateIntMin("count", 1), validateIntMax("count", 20)})})},
      {"interval", attr({.Type = ValueType::kString,
                         .Optional = true,
                         .Default = Value("2s"),
                         .ValidateFn = validateFuncs({validateDurationMin("interval", "1ms"),
                                                      validateDurationMax("interval", "5m"),
                                                      validateWholeMilliseconds("interval")}),
                         .Equivalent = sameAsRead(intervalAsRead)})},
  };
}

// Converts each attribute to the whole-number text the service keeps. The defaults 100.0, 5 and
// "2s" become "100", "5" and "2000".
qv::Status checkConfigToAPIICMPPing(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "ping_icmp";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    // The reader has no getter of fractions; AsFloat takes any number kind.
    auto it = elem.find("availability");
    // An element without the attribute counts as 0 here, not as the schema's default of 100.
    double avail = it == elem.end() ? 0 : it->second.AsFloat();
    // The validator lets whole numbers through, so trunc changes nothing for a validated value.
    // The cast is needed because %d formats an integer.
    check->config()["avail_needed"] = qv::Sprintf("%d", static_cast<int64_t>(std::trunc(avail)));
    check->config()["count"] = qv::Sprintf("%d", integer(elem, "count"));
    // The validators refuse a text that is no duration; should one get here it counts as zero.
    qv::Result<Duration> interval = parseDuration(text(elem, "interval"));
    // Integer division drops anything below a millisecond, which validateWholeMilliseconds has
    // already ruled out for configured values.
    Duration ms = interval.ok() ? *interval / kMillisecond : 0;
    check->config()["interval"] = qv::Sprintf("%d", ms);
  }
  return qv::Status::OK();
}

// Parses all three values before it builds the element, so one bad value returns an error and
// leaves the stored block as it was. Other keys in the config are not looked at.
qv::Status checkAPIToStateICMPPing(quorvaneCheck* check, framework::ResourceData* d) {
  const api::CheckBundleConfig& config = check->config();
  qv::Result<double> avail = parseFloat64(configText(config, "avail_needed"));
  if (!avail.ok()) return parseFailure(avail.status(), "avail_needed");
  qv::Result<int64_t> count = parseInt64(configText(config, "count"));
  if (!count.ok()) return parseFailure(count.status(), "count");
  // The service sends a bare count of milliseconds, so the unit is appended before parsing: "1500"
  // becomes "1500ms" and is stored as "1.5s".
  qv::Result<Duration> interval = parseDuration(configText(config, "interval") + "ms");
  if (!interval.ok()) return parseFailure(interval.status(), "interval");

  Value::Map elem;
  elem["availability"] = *avail;
  elem["count"] = *count;
  elem["interval"] = durationString(*interval);
  return storeCheckTypeBlock(d, kCheckICMPPing, std::move(elem));
}

// Each attribute goes through the writer for its own type, in contrast to the reader's source,
// where all three are text. Their order is part of the hash.
framework::HashCode hashCheckICMPPing(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  w.writeHashFloat("availability");
  w.writeHashInt("count");
  w.writeHashDuration("interval");
  return framework::HashString(buf);
}

}  // namespace

constexpr checkType kCheckICMPPing = {
    .block = "icmp_ping",
    .serviceType = "ping_icmp",
    .description = "ICMP ping check configuration",
    .shape = ValueType::kSet,
    .descriptions = checkICMPPingDescriptions,
    .attributes = schemaCheckICMPPing,
    .writer = checkConfigToAPIICMPPing,
    .reader = checkAPIToStateICMPPing,
    .hash = hashCheckICMPPing,
    .target = targetNone(),
};

}  // namespace quorvane
