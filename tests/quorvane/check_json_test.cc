/*
 * Exercises the writer, reader and hash of kCheckJSON directly. writeJSON turns one block element
 * into the flat text config of a check, and readJSON turns such a config back into the json block,
 * so a test can pass what it wrote to the reader. The hashes of the configured and the read
 * element must then agree, because the block is held in a set and a different hash would count as
 * another element.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "check_test_util.h"
#include "framework/set.h"
#include "quorvane/check.h"
#include "quorvane/check_types.h"
#include "quorvane/resource_quorvane_check.h"

namespace quorvane {
namespace {

using framework::Value;
using testing_util::dataFor;
using Config = std::map<std::string, std::string>;

// Attributes missing from given come back with their schema defaults, so a test that wants no port
// must pass 0; leaving it out gives 443. The schema is looked up only after resourceCheck() has
// run.
Value jsonElement(Value::Map given) {
  resourceCheck();  // fills the shared block schemas
  return framework::FillElement(Value(std::move(given)), *kCheckJSON.schema()->ElemResource(),
                                /*with_defaults=*/true);
}

// With the default "" as target the writer takes the URL's host. The status is checked with
// EXPECT_TRUE because gtest's ASSERT macros cannot be used in a function that returns a value.
quorvaneCheck writeJSON(Value::Map given, std::string target = "") {
  quorvaneCheck c = newQuorvaneCheck();
  c.Target = std::move(target);
  EXPECT_TRUE(writeCheckType(kCheckJSON, &c, {jsonElement(std::move(given))}).ok());
  return c;
}

// The whole map is compared, so a key too many also fails: unset texts go out as "", while an
// unset read_limit gives no key.
TEST(JSONWriter, KeysAndDefaults) {
  quorvaneCheck c = writeJSON({{"url", Value("https://api.example.com:8443/stats")}});
  EXPECT_EQ(c.Type, "json");
  EXPECT_EQ(c.Target, "api.example.com");
  // The default port wins over the URL's.
  EXPECT_EQ(Config(c.config().begin(), c.config().end()),
            (Config{{"auth_method", ""},
                    {"auth_password", ""},
                    {"auth_user", ""},
                    {"ca_chain", ""},
                    {"certificate_file", ""},
                    {"ciphers", ""},
                    {"key_file", ""},
                    {"method", "GET"},
                    {"payload", ""},
                    {"port", "443"},
                    {"url", "https://api.example.com:8443/stats"},
                    {"http_version", "1.1"}}));
}

TEST(JSONWriter, PortFromTheURLOnlyWhenUnset) {
  struct Case {
    std::string url;
    int port;
    // No value means that the key must be absent, which an expected "" could not tell from an
    // empty port.
    std::optional<std::string> want;
    std::string wantTarget;
  };
  const std::vector<Case> cases = {
      {"https://h:8443/", 0, "8443", "h"},       {"https://h/", 0, std::nullopt, "h"},
      {"https://h:/", 0, std::nullopt, "h"},  // an empty port is never written
      {"https://[::1]:9000/", 0, "9000", "::1"}, {"https://h:8443/", 8080, "8080", "h"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.url);
    quorvaneCheck c = writeJSON({{"url", Value(tc.url)}, {"port", Value(tc.port)}});
    EXPECT_EQ(c.Target, tc.wantTarget);
    if (tc.want) {
      EXPECT_EQ(c.config().at("port"), *tc.want);
    } else {
      EXPECT_EQ(c.config().count("port"), 0u);
    }
  }
  quorvaneCheck limited = writeJSON({{"url", Value("https://h/")}, {"read_limit", Value(0)}});
  EXPECT_EQ(limited.config().count("read_limit"), 0u);
}

struct readResult {
  qv::Status status;
  Value block;
};

// The block is fetched even when the reader fails, so callers must check status before they look
// into it.
readResult readJSON(Config config) {
  auto d = dataFor(resourceCheck()->Schema, {});
  quorvaneCheck c;
  c.Type = "json";
  for (const auto& [k, v] : config) c.config()[k] = v;
  readResult r;
  r.status = kCheckJSON.reader(&c, d.get());
  r.block = d->Get("json");
  return r;
}

TEST(JSONReader, EmptyTextsAndZerosReadAsUnset) {
  quorvaneCheck w = writeJSON({{"url", Value("https://h:8443/")},
                               {"port", Value(0)},
                               {"headers", Value(std::map<std::string, std::string>{{"A", "1"}})}});
  Config stored(w.config().begin(), w.config().end());
  // The writer does not send this key, yet the reader must accept it instead of failing on it as a
  // leftover.
  stored["reverse:secret_key"] = "s3cret";
  readResult r = readJSON(stored);
  ASSERT_TRUE(r.status.ok()) << r.status.message();
  ASSERT_EQ(r.block.AsSet().Len(), 1);
  Value e = r.block.AsSet().List()[0];
  const Value::Map& m = e.AsMap();
  EXPECT_EQ(m.at("port").AsInt(), 8443);
  EXPECT_EQ(m.at("headers").AsMap().at("A").AsString(), "1");
  EXPECT_EQ(m.at("auth_user"), Value(""));  // zero-filled by the store, not read
  Value configured =
      jsonElement({{"url", Value("https://h:8443/")},
                   {"port", Value(8443)},
                   {"headers", Value(std::map<std::string, std::string>{{"A", "1"}})}});
  EXPECT_EQ(kCheckJSON.hash(configured), kCheckJSON.hash(e));

  // A configured 0 takes the URL's port, which reads back as port: one element.
  Value zeroPort = jsonElement({{"url", Value("https://h:8443/")}, {"port", Value(0)}});
  quorvaneCheck sent = writeJSON({{"url", Value("https://h:8443/")}, {"port", Value(0)}});
  EXPECT_EQ(sent.config().at("port"), "8443");
  readResult back = readJSON(Config(sent.config().begin(), sent.config().end()));
  ASSERT_TRUE(back.status.ok());
  Value backElem = back.block.AsSet().List()[0];
  EXPECT_EQ(kCheckJSON.hash(zeroPort), kCheckJSON.hash(backElem));

  readResult zero = readJSON({{"url", "https://h/"}, {"port", "0"}, {"read_limit", "0"}});
  ASSERT_TRUE(zero.status.ok());
  EXPECT_EQ(zero.block.AsSet().List()[0].AsMap().at("port"), Value(0));
}

TEST(JSONReader, LeftoversHideBothToleratedKeys) {
  struct Case {
    Config config;
    std::string want;
  };
  // submission_url stands beside foo and is not named in the message. A header_ key with no name
  // after the prefix and a port of "" count as left over, whereas a port of "0" is read.
  const std::vector<Case> cases = {
      {{{"url", "https://h/"}, {"foo", "1"}, {"submission_url", "u"}},
       "PROVIDER BUG: API Config not empty: map[config.Key]string{\"foo\":\"1\"}"},
      {{{"url", "https://h/"}, {"header_", "x"}},
       "PROVIDER BUG: API Config not empty: map[config.Key]string{\"header_\":\"x\"}"},
      {{{"url", "https://h/"}, {"port", ""}},
       "PROVIDER BUG: API Config not empty: map[config.Key]string{\"port\":\"\"}"},
      {{{"url", "https://h/"}, {"longerkey", "1"}}, ""},
  };
  for (const Case& tc : cases) {
    readResult r = readJSON(tc.config);
    EXPECT_EQ(r.status.message(), tc.want);
  }
}

TEST(JSONHash, CanonicalText) {
  Value e(Value::Map{{"method", Value(" GET ")},
                     {"port", Value(443)},
                     {"version", Value("1.1")},
                     {"read_limit", Value(0)},
                     {"auth_user", Value("")}});
  // The method is trimmed and the port goes in as hexadecimal, 443 being 1bb; the zero read_limit
  // and the empty auth_user add nothing.
  EXPECT_EQ(kCheckJSON.hash(e), framework::HashString("GET1bb1.1"));
  Value h(Value::Map{{"headers", Value(std::map<std::string, std::string>{{"b", ""}, {"a", "1"}})},
                     {"url", Value("u")}});
  // Headers go in sorted by name, each followed by its value, so a with 1 and b with "" give a1b,
  // and then comes the url.
  EXPECT_EQ(kCheckJSON.hash(h), framework::HashString("a1bu"));
}

}  // namespace
}  // namespace quorvane
