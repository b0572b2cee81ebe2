/*
 * Tests the http check type from plan element to stored config and back. The helpers fill in
 * defaults, run the writer on a fresh check, or load a config into empty resource data and run the
 * reader. Target and port are derived from the URL on writing, and the port is taken back into the
 * URL on reading. The remaining tests fix which leftover keys fail a read, and the exact text
 * behind the hash that identifies a block in its set.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "check_test_util.h"
#include "framework/set.h"
#include "quorvane/check.h"
#include "quorvane/check_types.h"
#include "quorvane/log.h"
#include "quorvane/resource_quorvane_check.h"

namespace quorvane {
namespace {

using framework::Value;
using testing_util::dataFor;
using testing_util::elems;
using Config = std::map<std::string, std::string>;

// The static copy is built on the first call and shared afterwards, so resource data made from it
// can rely on it for the whole run.
const framework::SchemaMap& checkSchema() {
  static const framework::SchemaMap s = resourceCheck()->Schema;
  return s;
}

// The block element as a plan hands it to the writer: every attribute, defaults applied.
Value httpElement(Value::Map given) {
  resourceCheck();  // fills the shared block schemas
  return framework::FillElement(Value(std::move(given)), *kCheckHTTP.schema()->ElemResource(),
                                /*with_defaults=*/true);
}

// Returns the written check for inspection. The result is checked with EXPECT because the fatal
// ASSERT macros can't be used in a function that returns a value.
quorvaneCheck writeHTTP(Value::Map given, std::string target = "") {
  quorvaneCheck c = newQuorvaneCheck();
  c.Target = std::move(target);
  EXPECT_TRUE(writeCheckType(kCheckHTTP, &c, {httpElement(std::move(given))}).ok());
  return c;
}

TEST(HTTPWriter, OnlyURLSetWritesEveryKey) {
  quorvaneCheck c = writeHTTP({{"url", Value("https://example.com/health")}});
  EXPECT_EQ(c.Type, "http");
  EXPECT_EQ(c.Target, "example.com");
  // The entire map is compared: unset attributes are sent as empty text and read_limit as "0",
  // while no "port" key appears, since the URL names none.
  EXPECT_EQ(Config(c.config().begin(), c.config().end()),
            (Config{{"auth_method", ""},
                    {"auth_password", ""},
                    {"auth_user", ""},
                    {"body", ""},
                    {"ca_chain", ""},
                    {"certificate_file", ""},
                    {"ciphers", ""},
                    {"code", "^200$"},
                    {"extract", ""},
                    {"key_file", ""},
                    {"method", "GET"},
                    {"payload", ""},
                    {"read_limit", "0"},
                    {"url", "https://example.com/health"},
                    {"http_version", "1.1"}}));
}

TEST(HTTPWriter, TargetAndPortFromTheParsedURL) {
  struct Case {
    std::string url;
    std::string target;  // the check's own target
    std::string wantTarget;
    std::optional<std::string> wantPort;
  };
  // The check's own target wins over the URL's host, but the port still comes from the URL. IPv6
  // brackets are stripped for the target, user info is left out, and a colon with no digits after
  // it counts as no port.
  const std::vector<Case> cases = {
      {"https://example.com:8443/x", "", "example.com", "8443"},
      {"https://example.com/x", "", "example.com", std::nullopt},
      {"https://example.com:8443/x", "10.1.1.1", "10.1.1.1", "8443"},
      {"https://[2001:db8::5]:8443/x", "", "2001:db8::5", "8443"},
      {"https://[2001:db8::5]/x", "", "2001:db8::5", std::nullopt},
      {"https://example.com:/x", "", "example.com", std::nullopt},
      {"https://user:pw@example.com:81/", "", "example.com", "81"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.url);
    quorvaneCheck c = writeHTTP({{"url", Value(tc.url)}}, tc.target);
    EXPECT_EQ(c.Target, tc.wantTarget);
    if (tc.wantPort) {
      EXPECT_EQ(c.config().at("port"), *tc.wantPort);
    } else {
      // Without a port in the URL the key must be missing, not empty.
      EXPECT_EQ(c.config().count("port"), 0u);
    }
  }
}

TEST(HTTPWriter, HeadersAndNumbers) {
  quorvaneCheck c =
      writeHTTP({{"url", Value("http://h/")},
                 {"headers", Value(std::map<std::string, std::string>{{"X-Api-Version", "2"}})},
                 {"read_limit", Value(1024)},
                 {"body_regexp", Value("ok")},
                 {"version", Value("2.0")}});
  EXPECT_EQ(c.config().at("header_X-Api-Version"), "2");
  EXPECT_EQ(c.config().at("read_limit"), "1024");
  // Two attributes go out under other names: body_regexp as "body" and version as "http_version".
  EXPECT_EQ(c.config().at("body"), "ok");
  EXPECT_EQ(c.config().at("http_version"), "2.0");
}

struct readResult {
  qv::Status status;
  Value block;
};

// Reads into data with no prior block. The block is fetched even when the reader fails, so that
// callers can check that nothing was stored.
readResult readHTTP(Config config) {
  auto d = dataFor(checkSchema(), {});
  quorvaneCheck c;
  c.Type = "http";
  for (const auto& [k, v] : config) c.config()[k] = v;
  readResult r;
  r.status = kCheckHTTP.reader(&c, d.get());
  r.block = d->Get("http");
  return r;
}

// Gives the attributes of the set's single element, or an empty map when the value isn't a set of
// exactly one. The reference points into the static keep, which the next call overwrites, so use
// one result before asking for another.
const Value::Map& onlyElement(const Value& set) {
  static const Value::Map kEmpty;
  if (set.kind() != Value::Kind::kSet || set.AsSet().Len() != 1) return kEmpty;
  static Value keep;
  keep = set.AsSet().List()[0];
  return keep.AsMap();
}

TEST(HTTPReader, RoundTripsTheWriter) {
  quorvaneCheck w =
      writeHTTP({{"url", Value("https://example.com:8443/x")},
                 {"headers", Value(std::map<std::string, std::string>{{"X-Api-Version", "2"}})},
                 {"read_limit", Value(10)}});
  Config stored(w.config().begin(), w.config().end());
  // Stands for the keys a stored check carries beyond the written ones; the read has to tolerate
  // both.
  stored["reverse:secret_key"] = "s3cret";
  stored["submission_url"] = "https://x/";
  readResult r = readHTTP(stored);
  ASSERT_TRUE(r.status.ok()) << r.status.message();
  const Value::Map& e = onlyElement(r.block);
  EXPECT_EQ(e.at("url").AsString(), "https://example.com:8443/x");
  EXPECT_EQ(e.at("headers").AsMap().at("X-Api-Version").AsString(), "2");
  EXPECT_EQ(e.at("read_limit").AsInt(), 10);
  EXPECT_EQ(e.at("code").AsString(), "^200$");
  EXPECT_EQ(e.at("version").AsString(), "1.1");
  // The "port" key is used up by the reader and has no attribute of its own.
  EXPECT_EQ(e.count("port"), 0u);
  // The element read back has the identity of the element configured.
  Value configured =
      httpElement({{"url", Value("https://example.com:8443/x")},
                   {"headers", Value(std::map<std::string, std::string>{{"X-Api-Version", "2"}})},
                   {"read_limit", Value(10)}});
  Value readBack = r.block.AsSet().List()[0];
  // Equal hashes matter because a set finds its elements by them: a different one would show the
  // unchanged block as removed and added.
  EXPECT_EQ(kCheckHTTP.hash(configured), kCheckHTTP.hash(readBack));
}

TEST(HTTPReader, Leftovers) {
  struct Case {
    Config config;
    std::string wantError;  // "" for OK
  };
  // The header walk removes keys longer than the seven bytes of "header_". So "unknownk" with
  // eight bytes disappears, while "foo" and a bare "header_" with no header name stay and fail the
  // read.
  const std::vector<Case> cases = {
      {{{"url", "https://h/"}, {"foo", "1"}},
       "PROVIDER BUG: API Config not empty: map[config.Key]string{\"foo\":\"1\"}"},
      {{{"url", "https://h/"}, {"header_", "x"}},
       "PROVIDER BUG: API Config not empty: map[config.Key]string{\"header_\":\"x\"}"},
      // Leftover secrets and user info are masked like every other message.
      {{{"url", "https://h/"}, {"secret", "s3"}},
       "PROVIDER BUG: API Config not empty: map[config.Key]string{\"secret\":\"********\"}"},
      {{{"url", "https://h/"}, {"foo", "https://u:pw@h/"}},
       "PROVIDER BUG: API Config not empty: "
       "map[config.Key]string{\"foo\":\"https://u:********@h/\"}"},
      {{{"url", "https://h/"}, {"unknownk", "1"}}, ""},  // 8 bytes: dropped by the header walk
      // Keys longer than seven bytes leave with the header walk; the secret is never shown.
      {{{"url", "https://h/"}, {"foo", "1"}, {"submission_url", "u"}, {"reverse:secret_key", "s"}},
       "PROVIDER BUG: API Config not empty: map[config.Key]string{\"foo\":\"1\"}"},
  };
  for (const Case& tc : cases) {
    readResult r = readHTTP(tc.config);
    EXPECT_EQ(r.status.message(), tc.wantError);
    if (!tc.wantError.empty()) {
      EXPECT_EQ(r.block.AsSet().Len(), 0);  // nothing stored
    }
  }
}

TEST(HTTPReader, UnparsableReadLimitIsLoggedOnly) {
  std::vector<std::string> lines;
  setLogSinkForTesting([&](const std::string& l) { lines.push_back(l); });
  readResult r = readHTTP({{"url", "https://h/"}, {"read_limit", "abc"}});
  // The sink captures a local vector by reference, so it is removed before the first ASSERT, which
  // could leave the function early.
  setLogSinkForTesting(nullptr);
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(onlyElement(r.block).at("read_limit"), Value(0));  // unset, stored as zero
  ASSERT_EQ(lines.size(), 1u);
  // Just the start is fixed, as the rest of the line is the conversion's own reason.
  EXPECT_EQ(lines[0].rfind("[ERROR]: Unable to convert read_limit to an integer: ", 0), 0u);
}

TEST(HTTPHash, CanonicalText) {
  // The canonical text of a block with url, method GET, code ^200$, version 1.1,
  // read_limit 255 and one header: ^200$ a1 b2 GET ff url 1.1, no separators.
  Value e(
      Value::Map{{"url", Value(" https://h/ ")},
                 {"method", Value("GET")},
                 {"code", Value("^200$")},
                 {"version", Value("1.1")},
                 {"read_limit", Value(255)},
                 {"headers", Value(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}})}});
  // The parts follow the attribute names in alphabetical order, with headers sorted by their
  // names. The number goes in as hexadecimal, so 255 becomes "ff", and the spaces around the URL
  // are trimmed.
  EXPECT_EQ(kCheckHTTP.hash(e), framework::HashString("^200$a1b2GETffhttps://h/1.1"));
  Value zero(Value::Map{{"read_limit", Value(0)}});
  // A zero read_limit still adds its "0", whereas the absent attributes add nothing.
  EXPECT_EQ(kCheckHTTP.hash(zero), framework::HashString("0"));
  // Header values are not trimmed.
  Value spaced(Value::Map{{"headers", Value(std::map<std::string, std::string>{{"a", " 1"}})}});
  Value plain(Value::Map{{"headers", Value(std::map<std::string, std::string>{{"a", "1"}})}});
  EXPECT_NE(kCheckHTTP.hash(spaced), kCheckHTTP.hash(plain));
}

}  // namespace
}  // namespace quorvane
