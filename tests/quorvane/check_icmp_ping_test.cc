/*
 * Tests the ping check type, where three numeric settings change form on their way to the service.
 * Intervals are configured as durations, sent as whole milliseconds and read back as normalised
 * durations, so one value can have several spellings. The validators refuse what that conversion
 * would cut, and the schema's equivalence and the hash both treat the spellings as one. The
 * reader, unlike the writer, has to cope with text that isn't a number.
 */
#include <gtest/gtest.h>

#include "check_type_test_util.h"

namespace quorvane {
namespace {

using framework::Value;
using namespace testing_util;

TEST(ICMPPingWriter, Table) {
  struct Case {
    Value::Map given;
    configMap want;
  };
  // The writer converts without validating: 99.9 is cut to "99", and "1m30s" becomes 90 seconds
  // times 1000, so "90000".
  const Case cases[] = {
      {{}, {{"avail_needed", "100"}, {"count", "5"}, {"interval", "2000"}}},
      {{{"availability", Value(99.9)}, {"count", Value(3)}, {"interval", Value("1500ms")}},
       {{"avail_needed", "99"}, {"count", "3"}, {"interval", "1500"}}},
      {{{"interval", Value("1m30s")}},
       {{"avail_needed", "100"}, {"count", "5"}, {"interval", "90000"}}},
  };
  for (const Case& tc : cases) {
    written w = runWriter(kCheckICMPPing, tc.given);
    ASSERT_TRUE(w.status.ok());
    EXPECT_EQ(w.check.Type, "ping_icmp");
    EXPECT_EQ(w.config(), tc.want);
  }
}

// Values the service cannot hold are refused at plan time instead of being cut
// and then differing on every plan.
TEST(ICMPPingSchema, Validators) {
  const framework::SchemaMap& attrs = elementAttributes(kCheckICMPPing.schema());
  struct Case {
    const char* attr;
    Value v;
    std::string wantError;  // a part of it; "" when the value passes
  };
  // The limits are tried from both sides: 20 passes and 21 doesn't, 5m passes and 6m doesn't. 1500
  // microseconds lie above the minimum but are one and a half milliseconds, so they fail for not
  // being whole; 50 microseconds must fail on the minimum.
  const Case cases[] = {
      {"availability", Value(99.0), ""},
      {"availability", Value(99.5),
       "Invalid availability specified (99.5): must be a whole number"},
      {"availability", Value(100.5), "availability"},
      {"availability", Value(-1.0), "availability"},
      {"count", Value(20), ""},
      {"count", Value(21), "count"},
      {"interval", Value("1ms"), ""},
      {"interval", Value("5m"), ""},
      {"interval", Value("1500\u00b5s"),
       "Invalid interval specified (\"1500\u00b5s\"): must be a whole number of milliseconds"},
      {"interval", Value("100\u00b5s"), "interval"},
      {"interval", Value("50\u00b5s"), "minimum value"},
      {"interval", Value("6m"), "interval"},
      {"interval", Value("soon"), "interval"},
  };
  for (const Case& tc : cases) {
    std::string err = validationError(attrs.at(tc.attr), tc.v);
    if (tc.wantError.empty()) {
      EXPECT_EQ(err, "") << tc.attr << " " << tc.v.DebugString();
    } else {
      // A part of the message is enough, so a case can name the attribute or the exact rule.
      EXPECT_NE(err.find(tc.wantError), std::string::npos) << err;
    }
  }
}

// A written interval and the form the read gives it back in are one value:
// "1500ms" stays as written while the service holds 1.5s.
TEST(ICMPPingSchema, IntervalTheSameAsItsReadBackForm) {
  const framework::SchemaMap& attrs = elementAttributes(kCheckICMPPing.schema());
  // Stops the test here if no comparison is set, because the loop below calls it.
  ASSERT_TRUE(attrs.at("interval")->Equivalent);
  const struct {
    const char *written, *read;
    bool same;
  } cases[] = {{"1500ms", "1.5s", true},
               {"90s", "1m30s", true},
               {"2000ms", "2s", true},
               {"2s", "3s", false},
               {"soon", "2s", false}};
  // Text that doesn't parse, like "soon", is not equivalent to a valid duration.
  for (const auto& c : cases) {
    EXPECT_EQ(attrs.at("interval")->Equivalent(Value(c.written), Value(c.read)), c.same)
        << c.written;
  }
}

TEST(ICMPPingReader, Table) {
  struct Case {
    configMap config;
    std::string wantError;
    double wantAvail;
    int64_t wantCount;
    std::string wantInterval;
  };
  // The unknown "foo" is ignored. A missing count is parsed as empty text and fails, where a
  // default would hide the gap. Error cases leave out the last three fields, which are then zero
  // or empty and aren't looked at.
  const Case cases[] = {
      {{{"avail_needed", "100"}, {"count", "5"}, {"interval", "2000"}, {"foo", "x"}},
       "",
       100,
       5,
       "2s"},
      {{{"avail_needed", "99"}, {"count", "3"}, {"interval", "1500"}}, "", 99, 3, "1.5s"},
      {{{"avail_needed", "99"}, {"count", "3"}, {"interval", "0"}}, "", 99, 3, "0s"},
      {{{"avail_needed", "100"}, {"interval", "2000"}},
       "unable to parse count: strconv.ParseInt: parsing \"\": invalid syntax"},
      {{{"avail_needed", "lots"}, {"count", "5"}, {"interval", "2000"}},
       "unable to parse avail_needed: strconv.ParseFloat: parsing \"lots\": invalid syntax"},
      {{{"avail_needed", "100"}, {"count", "5"}}, "unable to parse interval: "},
  };
  for (const Case& tc : cases) {
    // The block's name in the schema, "icmp_ping", and the type the service uses, "ping_icmp",
    // differ, so both are passed.
    readBack r = runReader(kCheckICMPPing.reader, "icmp_ping", "ping_icmp", tc.config);
    if (!tc.wantError.empty()) {
      EXPECT_EQ(r.status.message().rfind(tc.wantError, 0), 0u) << r.status.message();
      continue;
    }
    ASSERT_TRUE(r.status.ok()) << r.status.message();
    EXPECT_EQ(r.element.at("availability").AsFloat(), tc.wantAvail);
    EXPECT_EQ(r.element.at("count").AsInt(), tc.wantCount);
    EXPECT_EQ(r.element.at("interval").AsString(), tc.wantInterval);
  }
}

TEST(ICMPPingHash, CanonicalText) {
  Value planned = planElement(kCheckICMPPing.schema(), {});
  // Made of the availability with six decimals, "100.000000", the count "5" and the interval "2s",
  // with nothing between them.
  EXPECT_EQ(kCheckICMPPing.hash(planned), framework::HashString("100.00000052s"));
  // Equal durations written differently are one identity.
  Value a(Value::Map{{"interval", Value("2s")}});
  Value b(Value::Map{{"interval", Value("2000ms")}});
  // Both intervals are normalised to "2s" before hashing; as raw text they would be two elements.
  EXPECT_EQ(kCheckICMPPing.hash(a), kCheckICMPPing.hash(b));
  // What the reader stores has the identity of the default configuration.
  readBack r = runReader(kCheckICMPPing.reader, "icmp_ping", "ping_icmp",
                         {{"avail_needed", "100"}, {"count", "5"}, {"interval", "2000"}});
  Value readElem(r.element);
  // The reader got "2000" and the plan holds the default interval, yet both must hash alike, or an
  // untouched default block would differ after each read.
  EXPECT_EQ(kCheckICMPPing.hash(readElem), kCheckICMPPing.hash(planned));
}

}  // namespace
}  // namespace quorvane
