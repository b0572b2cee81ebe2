/*
 * Runs kCheckMemcached's single attribute, the port, through the writer, the reader, the hash and
 * the schema's validation, with the reader's parse errors pinned word for word.
 */
#include <gtest/gtest.h>

#include "check_type_harness.h"

namespace quorvane {
namespace {

using framework::Value;
using namespace type_harness;

TEST(MemcachedType, WriteReadHash) {
  // An empty block still sends a port, since the default is filled in before the writer runs.
  written w = writeBlock(kCheckMemcached, {});
  EXPECT_EQ(w.check.Type, "memcached");
  EXPECT_EQ(w.config(), (Config{{"port", "11211"}}));

  struct Case {
    Config config;
    std::string wantError;
    // Looked at only when wantError is empty; in the failing rows the 0 is a filler.
    int64_t wantPort;
  };
  // A sign is allowed once, so "+5" reads as 5 and "+-1" fails. A missing port is parsed as "" and
  // fails too, while an unknown key is ignored.
  const std::vector<Case> cases = {
      {{{"port", "11211"}, {"extra", "ignored"}}, "", 11211},
      {{{"port", "+5"}}, "", 5},
      {{}, "unable to parse port: parsing \"\": invalid syntax", 0},
      {{{"port", "12x"}}, "unable to parse port: parsing \"12x\": invalid syntax", 0},
      {{{"port", "+-1"}}, "unable to parse port: parsing \"+-1\": invalid syntax", 0},
      {{{"port", "99999999999999999999"}},
       "unable to parse port: parsing \"99999999999999999999\": value out of range",
       0},
  };
  for (const Case& tc : cases) {
    readBack r = readBlock(kCheckMemcached.reader, "memcached", "memcached", tc.config);
    EXPECT_EQ(r.status.message(), tc.wantError);
    if (tc.wantError.empty()) {
      EXPECT_EQ(r.elem().at("port").AsInt(), tc.wantPort);
    }
  }
  Value e(Value::Map{{"port", Value(11211)}});
  // The hashed text is the port in hexadecimal: 11211 is 2bcb.
  EXPECT_EQ(kCheckMemcached.hash(e), framework::HashString("2bcb"));
  EXPECT_EQ(validate(kCheckMemcached.schema(), "port", Value(0)),
            (std::vector<std::string>{"Invalid port specified (0): minimum value must be 1"}));
  EXPECT_TRUE(validate(kCheckMemcached.schema(), "port", Value(1)).empty());
}

}  // namespace
}  // namespace quorvane
