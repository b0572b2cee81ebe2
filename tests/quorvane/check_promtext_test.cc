/*
 * Checks how kCheckPromText settles port and target when writing, which stored keys its reader
 * refuses, and what its hash and validation make of a port of 0. The port rule links these parts:
 * a port of 0 is replaced by the URL's, so the hash must use the same substitute for the
 * configured element to match the one read back.
 */
#include <gtest/gtest.h>

#include <optional>

#include "check_type_harness.h"

namespace quorvane {
namespace {

using framework::Value;
using namespace type_harness;

TEST(PromTextWriter, TargetAndPortFromTheURL) {
  struct Case {
    std::string url;
    int port;
    std::string target;
    // No value means that no port key may be written at all.
    std::optional<std::string> wantPort;
    std::string wantTarget;
  };
  const std::vector<Case> cases = {
      {"https://h:9090/metrics", 443, "", "443", "h"},  // the set port wins
      {"https://h:9090/metrics", 0, "", "9090", "h"},
      {"https://h/metrics", 0, "", std::nullopt, "h"},
      {"https://h:/metrics", 0, "", std::nullopt, "h"},  // never an empty port
      {"http://[::1]:9100/metrics", 0, "", "9100", "::1"},
      {"http://user:pw@h:9100/", 0, "", "9100", "h"},
      {"https://h:9090/metrics", 0, "t", "9090", "t"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.url);
    written w =
        writeBlock(kCheckPromText, {{"url", Value(tc.url)}, {"port", Value(tc.port)}}, tc.target);
    ASSERT_TRUE(w.status.ok());
    EXPECT_EQ(w.check.Type, "promtext");
    EXPECT_EQ(w.check.Target, tc.wantTarget);
    EXPECT_EQ(w.config().at("url"), tc.url);
    if (tc.wantPort) {
      EXPECT_EQ(w.config().at("port"), *tc.wantPort);
    } else {
      EXPECT_EQ(w.config().count("port"), 0u);
    }
  }
  // With port left out the default 443 is sent; only an explicit 0 hands the choice to the URL.
  written def = writeBlock(kCheckPromText, {{"url", Value("https://h/")}});
  EXPECT_EQ(def.config(), (Config{{"port", "443"}, {"url", "https://h/"}}));
}

TEST(PromTextReader, FailsOnAnyUnknownKey) {
  struct Case {
    Config config;
    std::string wantError;
    int64_t wantPort;
    std::string wantURL;
  };
  // One unknown key fails the whole read. The message names it and leaves out submission_url, and
  // the value under a_much_longer_key is masked where the one under x is shown. A port of "0" is
  // read, but a port of "" is a leftover.
  const std::vector<Case> cases = {
      {{{"port", "9090"},
        {"url", "https://h/"},
        {"reverse:secret_key", "s"},
        {"submission_url", "u"}},
       "",
       9090,
       "https://h/"},
      {{{"port", "0"}, {"url", ""}}, "", 0, ""},  // read as unset, zero-filled by the store
      {{{"url", "https://h/"}, {"x", "1"}, {"submission_url", "u"}},
       "PROVIDER BUG: API Config not empty: map[config.Key]string{\"x\":\"1\"}",
       0,
       ""},
      {{{"url", "https://h/"}, {"a_much_longer_key", "1"}},
       "PROVIDER BUG: API Config not empty: "
       "map[config.Key]string{\"a_much_longer_key\":\"********\"}",
       0,
       ""},
      {{{"url", "https://h/"}, {"port", ""}},
       "PROVIDER BUG: API Config not empty: map[config.Key]string{\"port\":\"\"}",
       0,
       ""},
  };
  for (const Case& tc : cases) {
    readBack r = readBlock(kCheckPromText.reader, "promtext", "promtext", tc.config);
    EXPECT_EQ(r.status.message(), tc.wantError);
    // After a failed read the wanted port and URL are fillers, so the row ends once the block is
    // seen to be empty.
    if (!tc.wantError.empty()) {
      EXPECT_EQ(r.block.AsSet().Len(), 0);  // nothing stored
      continue;
    }
    EXPECT_EQ(r.elem().at("port").AsInt(), tc.wantPort);
    EXPECT_EQ(r.elem().at("url").AsString(), tc.wantURL);
  }
}

TEST(PromTextHash, CanonicalText) {
  Value e(Value::Map{{"port", Value(443)}, {"url", Value(" https://h/ ")}});
  // 443 is written as 1bb and the URL is trimmed before both are joined.
  EXPECT_EQ(kCheckPromText.hash(e), framework::HashString("1bbhttps://h/"));
  Value z(Value::Map{{"port", Value(0)}, {"url", Value("https://h/")}});
  // Neither the attribute nor the URL names a port here, so the hashed text has no port part.
  EXPECT_EQ(kCheckPromText.hash(z), framework::HashString("https://h/"));
  // No port set: the URL's port is what the writer sends and what reads back.
  Value fromURL(Value::Map{{"port", Value(0)}, {"url", Value("https://h:9090/")}});
  Value readBack(Value::Map{{"port", Value(9090)}, {"url", Value("https://h:9090/")}});
  EXPECT_EQ(kCheckPromText.hash(fromURL), kCheckPromText.hash(readBack));
  // 9090, taken from the URL, is 2382 in hexadecimal.
  EXPECT_EQ(kCheckPromText.hash(fromURL), framework::HashString("2382https://h:9090/"));
}

TEST(PromTextSchema, Validation) {
  // 0 must pass validation because it is the way to ask for the URL's port.
  EXPECT_TRUE(validate(kCheckPromText.schema(), "port", Value(0)).empty());
  EXPECT_EQ(validate(kCheckPromText.schema(), "port", Value(-1)),
            (std::vector<std::string>{"Invalid port specified (-1): minimum value must be 0"}));
  EXPECT_FALSE(validate(kCheckPromText.schema(), "url", Value("h:9090/metrics")).empty());
  EXPECT_TRUE(validate(kCheckPromText.schema(), "url", Value("https://h:9090/metrics")).empty());
}

}  // namespace
}  // namespace quorvane
