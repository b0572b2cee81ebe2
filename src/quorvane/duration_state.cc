/*
 * Converts duration texts to seconds and judges whether two texts mean the same duration. Both
 * start with parseDuration and then differ in precision: whole seconds, single-precision seconds
 * or exact nanoseconds. The normalizers put a failure into the returned text; the comparisons
 * answer false.
 */
#include "quorvane/duration_state.h"

#include <charconv>

#include "base/format.h"
#include "quorvane/duration.h"
#include "quorvane/go_syntax.h"

namespace quorvane {

using framework::Value;

std::string normalizeTimeDurationStringToSeconds(const Value& v) {
  if (v.kind() != Value::Kind::kString) {
    return qv::Sprintf("<unable to normalize duration on %s>", goSyntax(v));
  }
  auto d = parseDuration(v.AsString());
  if (!d.ok()) {
    return qv::Sprintf("<unable to normalize time duration %s: %v>", v.AsString(), d.status());
  }
  return qv::Sprintf("%ds", *d / kSecond);
}

std::string secondsText(float seconds) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed);
  if (ec != std::errc()) return qv::Sprintf("%fs", static_cast<double>(seconds));
  return std::string(buf, end) + "s";
}

std::string normalizeTimeDurationStringToFractionalSeconds(const Value& v) {
  if (v.kind() != Value::Kind::kString) {
    return qv::Sprintf("<unable to normalize duration on %s>", goSyntax(v));
  }
  auto d = parseDuration(v.AsString());
  if (!d.ok()) {
    return qv::Sprintf("<unable to normalize time duration %s: %v>", v.AsString(), d.status());
  }
  return secondsText(static_cast<float>(static_cast<double>(*d) / static_cast<double>(kSecond)));
}

// Compares nanoseconds, so "60s" matches "1m" but not "60.5s"; a text that does not parse matches
// nothing, not even itself.
bool suppressEquivalentTimeDurations(const std::string&, const std::string& oldValue,
                                     const std::string& newValue, const framework::ResourceData*) {
  auto o = parseDuration(oldValue);
  auto n = parseDuration(newValue);
  return o.ok() && n.ok() && *o == *n;
}

bool sameWholeSeconds(const Value& a, const Value& b) {
  auto x = parseDuration(a.kind() == Value::Kind::kString ? a.AsString() : "");
  auto y = parseDuration(b.kind() == Value::Kind::kString ? b.AsString() : "");
  return x.ok() && y.ok() && *x / kSecond == *y / kSecond;
}

bool sameSeconds(const Value& a, const Value& b) {
  auto x = parseDuration(a.kind() == Value::Kind::kString ? a.AsString() : "");
  auto y = parseDuration(b.kind() == Value::Kind::kString ? b.AsString() : "");
  // Must convert as normalizeTimeDurationStringToFractionalSeconds does, or equal state texts
  // could compare unequal. Large neighbours merge: 16777217 s equals 16777216 s.
  auto seconds = [](Duration d) {
    return static_cast<float>(static_cast<double>(d) / static_cast<double>(kSecond));
  };
  return x.ok() && y.ok() && seconds(*x) == seconds(*y);
}

}  // namespace quorvane
