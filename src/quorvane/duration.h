// Durations in the platform's notation: parsing ("1m30s", "1.5s", "-2h", "100µs")
// and printing in the canonical unit-suffixed form ("1m30s", "1.5s", "0s", "2m0s").
//
// A duration is a signed count of nanoseconds. Pure functions, safe from any
// thread. Parsing never throws; a malformed text gives an error naming it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"

namespace quorvane {

// Nanoseconds.
using Duration = int64_t;

inline constexpr Duration kNanosecond = 1;
inline constexpr Duration kMicrosecond = 1000 * kNanosecond;
inline constexpr Duration kMillisecond = 1000 * kMicrosecond;
inline constexpr Duration kSecond = 1000 * kMillisecond;
inline constexpr Duration kMinute = 60 * kSecond;
inline constexpr Duration kHour = 60 * kMinute;

// An optional sign, then one or more decimal numbers each with an optional
// fraction and a unit of ns, us (µs with the micro sign, μs with the Greek mu),
// ms, s, m or h; a bare "0" needs no unit. Errors read "time: invalid duration X",
// "time: missing unit in duration X" or "time: unknown unit U in duration X".
qv::Result<Duration> parseDuration(std::string_view s);

// The canonical text: hours, minutes and seconds with a fraction for one second
// or more ("1h2m3.5s", "2m0s"), the largest fitting sub-second unit below that
// ("1.5ms", "100µs", "12ns"), and "0s" for zero.
std::string durationString(Duration d);

}  // namespace quorvane
