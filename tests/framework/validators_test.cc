/*
 * Checks which texts pass as RFC 3339 timestamps and how the validator for configured values
 * reports a bad one.
 */
#include "framework/validators.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(RFC3339, AcceptsDateTimeWithZoneOnly) {
  for (const char* ok : {"2026-12-21T15:04:05Z", "2024-02-29T00:00:00+01:00",
                         "2026-01-01T23:59:59.123456789-07:30"}) {
    EXPECT_TRUE(IsRFC3339Timestamp(ok)) << ok;
  }
  // Mostly near misses: 2023 has no 29 February, April has 30 days, a fraction needs digits, and
  // the offset needs its colon.
  for (const char* bad : {"2026-12-21", "2026-12-21 15:04:05Z", "2026-12-21T15:04:05",
                          "2023-02-29T00:00:00Z", "2026-04-31T00:00:00Z", "2026-01-01T24:00:00Z",
                          "2026-01-01T00:00:60Z", "2026-01-01T00:00:00.Z", "2026-01-01T00:00:00z",
                          "2026-01-01T00:00:00+0100", "26-01-01T00:00:00Z", ""}) {
    EXPECT_FALSE(IsRFC3339Timestamp(bad)) << bad;
  }
  Diagnostics d = ValidateRFC3339TimeString(Value("tomorrow"), "start");
  // Stops the test here on an empty list, which errors[0] below would read past.
  ASSERT_EQ(d.errors.size(), 1u);
  EXPECT_EQ(d.errors[0].message(), "\"start\": invalid RFC3339 timestamp");
  EXPECT_TRUE(ValidateRFC3339TimeString(Value("2026-12-21T15:04:05Z"), "start").errors.empty());
}

}  // namespace
}  // namespace framework
