/*
 * Covers kCheckRedis from its defaults to its hash and validation. Its reader logs what it cannot
 * use and still succeeds, so the reader test counts log lines where a stricter type would compare
 * an error message.
 */
#include <gtest/gtest.h>

#include "check_type_harness.h"

namespace quorvane {
namespace {

using framework::Value;
using namespace type_harness;

// The attribute db_index goes out as dbindex, and its 0 is sent as well: for this type a zero is a
// value, not a sign of being unset.
TEST(RedisWriter, DefaultsGoOut) {
  written w = writeBlock(kCheckRedis, {}, "redis.example");
  EXPECT_EQ(w.check.Type, "redis");
  EXPECT_EQ(w.check.Target, "redis.example");
  EXPECT_EQ(w.config(),
            (Config{{"command", "INFO"}, {"dbindex", "0"}, {"password", ""}, {"port", "6379"}}));
}

TEST(RedisReader, KeysAndLeftovers) {
  struct Case {
    std::string name;
    Config config;
    Value::Map want;  // of the attributes read (before the store zero-fills)
    int wantLeftoverLogs;
  };
  // In the second row the read succeeds although 63x is no number: the port becomes 0, the missing
  // dbindex and password get their zero values, and two leftover lines are logged.
  const std::vector<Case> cases = {
      {"all keys",
       {{"command", "INFO"},
        {"dbindex", "3"},
        {"password", "p"},
        {"port", "6380"},
        {"submission_url", "u"}},
       {{"command", Value("INFO")},
        {"db_index", Value(3)},
        {"password", Value("p")},
        {"port", Value(6380)}},
       0},
      {"bad port and an unknown key",
       {{"command", ""}, {"port", "63x"}, {"foo", "1"}},
       {{"command", Value("")},
        {"db_index", Value(0)},
        {"password", Value("")},
        {"port", Value(0)}},
       2},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    readBack r = readBlock(kCheckRedis.reader, "redis", "redis", tc.config);
    ASSERT_TRUE(r.status.ok());
    EXPECT_EQ(r.elem(), tc.want);
    int n = 0;
    // rfind with position 0 can match only at the start, so a line counts when it begins with this
    // text.
    for (const auto& l : r.logs)
      n += l.rfind("[ERROR]: PROVIDER BUG: API Config not empty", 0) == 0;
    EXPECT_EQ(n, tc.wantLeftoverLogs);
  }
}

TEST(RedisHash, CanonicalText) {
  Value defaults = elementOf(kCheckRedis.schema(), {});
  // The parts are command, database index and port in hexadecimal: INFO, 0, and 18eb for 6379. An
  // index of 0 is kept in the text.
  EXPECT_EQ(kCheckRedis.hash(defaults), framework::HashString("INFO018eb"));
  Value withPassword = elementOf(kCheckRedis.schema(), {{"password", Value("secret")}});
  // The password goes between the index and the port, so a changed password gives another hash.
  EXPECT_EQ(kCheckRedis.hash(withPassword), framework::HashString("INFO0secret18eb"));
  // Read without "dbindex": no part for it.
  Value partial(Value::Map{{"command", Value("INFO")}, {"port", Value(6379)}});
  EXPECT_EQ(kCheckRedis.hash(partial), framework::HashString("INFO18eb"));
}

TEST(RedisSchema, Validation) {
  EXPECT_EQ(validate(kCheckRedis.schema(), "db_index", Value(-1)),
            (std::vector<std::string>{"Invalid db_index specified (-1): minimum value must be 0"}));
  EXPECT_TRUE(validate(kCheckRedis.schema(), "db_index", Value(100)).empty());
  // 65536 is one above the highest port number.
  EXPECT_FALSE(validate(kCheckRedis.schema(), "port", Value(65536)).empty());
  EXPECT_EQ(validate(kCheckRedis.schema(), "port", Value(0)),
            (std::vector<std::string>{"Invalid port specified (0): minimum value must be 1"}));
  EXPECT_TRUE(kCheckRedis.schema()->ElemResource()->Schema.at("password")->Sensitive);
}

}  // namespace
}  // namespace quorvane
