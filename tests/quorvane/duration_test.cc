/*
 * Checks that duration text and nanosecond counts convert both ways. Tables of cases drive
 * parseDuration over accepted and refused input and durationString over counts from zero to both
 * int64 limits, and a last test chains the two.
 */
#include "quorvane/duration.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(ParseDuration, AcceptsTheNotation) {
  struct Case {
    const char* in;
    Duration want;
  } cases[] = {
      {"0", 0},
      {"+0", 0},
      {"-0", 0},
      {"0s", 0},
      {"5s", 5 * kSecond},
      {"1m30s", 90 * kSecond},
      {"1.5s", 1500 * kMillisecond},
      {"-1.5s", -1500 * kMillisecond},
      {".5s", 500 * kMillisecond},
      {"1.s", kSecond},
      {"2h45m", 2 * kHour + 45 * kMinute},
      {"100us", 100 * kMicrosecond},
      {"100\xC2\xB5s", 100 * kMicrosecond},  // micro sign
      {"100\xCE\xBCs", 100 * kMicrosecond},  // Greek mu
      {"12ns", 12},
      {"3ms", 3 * kMillisecond},
      {"1h1m1s1ms1us1ns", kHour + kMinute + kSecond + kMillisecond + kMicrosecond + 1},
      {"0.1h", 6 * kMinute},
      {"9223372036854775807ns", INT64_MAX},
  };
  for (const auto& c : cases) {
    auto d = parseDuration(c.in);
    // Stops the test on the first refused input, because the next line dereferences the result.
    ASSERT_TRUE(d.ok()) << c.in << ": " << d.status().message();
    EXPECT_EQ(*d, c.want) << c.in;
  }
}

// Messages are compared whole. The unit is the full run up to the next digit or dot, so "1sm"
// names sm and "1s " keeps its space. 3000000h is 1.08e19 ns, above the int64 limit of about
// 9.22e18.
TEST(ParseDuration, RejectsWithTheParserMessages) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "time: invalid duration "},
      {"5", "time: missing unit in duration 5"},
      {"-", "time: invalid duration -"},
      {"s", "time: invalid duration s"},
      {".s", "time: invalid duration .s"},
      {"1x", "time: unknown unit x in duration 1x"},
      {"1sm", "time: unknown unit sm in duration 1sm"},
      {"1s ", "time: unknown unit s  in duration 1s "},
      {"9223372036854775808ns", "time: invalid duration 9223372036854775808ns"},
      {"3000000h", "time: invalid duration 3000000h"},
  };
  for (const auto& c : cases) {
    auto d = parseDuration(c.in);
    ASSERT_FALSE(d.ok()) << c.in;
    EXPECT_EQ(d.status().message(), c.want);
  }
}

// Below a second one unit with a fraction is used, so 1100 is 1.1 microseconds; from a minute up
// the smaller units stay even when zero. INT64_MIN has a magnitude one above INT64_MAX, so it
// can't simply be negated.
TEST(DurationString, CanonicalForm) {
  struct Case {
    Duration in;
    const char* want;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {1100, "1.1\xC2\xB5s"},
      {100 * kMicrosecond, "100\xC2\xB5s"},
      {2200 * kMicrosecond, "2.2ms"},
      {kSecond, "1s"},
      {1500 * kMillisecond, "1.5s"},
      {90 * kSecond, "1m30s"},
      {2 * kMinute, "2m0s"},
      {5 * kMinute, "5m0s"},
      {kHour, "1h0m0s"},
      {-1500 * kMillisecond, "-1.5s"},
      {INT64_MAX, "2562047h47m16.854775807s"},
      {INT64_MIN, "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(durationString(c.in), c.want) << c.in;
}

// Holds only for text already in canonical form: "90s" would come back as "1m30s".
TEST(DurationString, RoundTrips) {
  for (const char* in : {"1h2m3.5s", "100\xC2\xB5s", "1.5ms", "0s", "-2m0s"}) {
    auto d = parseDuration(in);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(durationString(*d), in);
  }
}

}  // namespace
}  // namespace quorvane
