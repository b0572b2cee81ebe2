/*
 * Exercises the consul check type in both directions: the writer turns a planned block into a
 * health URL plus config keys, and the reader rebuilds the block from them. The URL carries most
 * of the state, since address, mode, datacenter and staleness are folded into it, so the
 * expression that splits its path is tested first. The round trip then compares what is read with
 * what was planned, and the table tests pin down single cases and error texts. The last test feeds
 * the reader a block that is already configured, because that changes where a token belongs.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "check_type_test_util.h"
#include "quorvane/check_types.h"

namespace quorvane {
namespace {

using framework::Value;
using namespace testing_util;
using strings = std::vector<std::string>;

TEST(ConsulHealthExpression, KindAndRest) {
  const RE2& re = consulHealthRegexp();
  std::string kind, rest;
  EXPECT_TRUE(RE2::PartialMatch("/v1/health/service/web?passing", re, &kind, &rest));
  EXPECT_EQ(kind, "service");
  EXPECT_EQ(rest, "web?passing");
  EXPECT_TRUE(RE2::PartialMatch("/v1/health/node/n1", re, &kind, &rest));
  EXPECT_EQ(kind, "node");
  EXPECT_TRUE(RE2::PartialMatch("/v1/health/state/any", re));
  EXPECT_FALSE(RE2::PartialMatch("/v2/health/state/any", re));
  // PartialMatch accepts a match anywhere in the text, so this refusal shows that the expression
  // itself is tied to the start of the path.
  EXPECT_FALSE(RE2::PartialMatch("x/v1/health/state/any", re));
  // The mode word has to be followed directly by a slash; otherwise "services" would pass as
  // "service" with a stray rest.
  EXPECT_FALSE(RE2::PartialMatch("/v1/health/services/web", re));
  // A mode with nothing behind it is no match: the rest needs at least one character.
  EXPECT_FALSE(RE2::PartialMatch("/v1/health/node/", re));
}

// What the writer is given besides http_addr leaves the other keys at their
// empty values; only the keys a case is about are compared.
TEST(ConsulWriter, Table) {
  struct Case {
    Value::Map given;
    std::string target;  // the check's own
    std::string wantTarget;
    configMap want;  // a subset of the written keys; "" value with key "-port" means no port
  };
  // The first case traced: service "web" gives the path /v1/health/service/web, staleness is on
  // unless configured false and adds "?stale=", and port 8500 is also written as a key of its own.
  // The check has no target there, so the host of the address becomes the target; the second case
  // has one, and it is kept.
  const Case cases[] = {
      {{{"http_addr", Value("http://consul.example:8500")}, {"service", Value("web")}},
       "",
       "consul.example",
       {{"url", "http://consul.example:8500/v1/health/service/web?stale="}, {"port", "8500"}}},
      {{{"http_addr", Value("http://consul.example")},
        {"node", Value("n1")},
        {"allow_stale", Value(false)}},
       "10.0.0.1",
       "10.0.0.1",
       {{"url", "http://consul.example/v1/health/node/n1"}, {"-port", ""}}},
      {{{"http_addr", Value("https://c.example:8501")},
        {"state", Value("critical")},
        {"dc", Value("dc1")}},
       "",
       "c.example",
       {{"url", "https://c.example:8501/v1/health/state/critical?dc=dc1&stale="}}},
      // With several modes set, state wins over service, and service over node.
      {{{"node", Value("n")}, {"service", Value("s")}, {"state", Value("any")}},
       "",
       "consul.service.consul",
       {{"url", "http://consul.service.consul/v1/health/state/any?stale="}}},
      // A bracketed IPv6 host stays whole.
      {{{"http_addr", Value("http://[2001:db8::1]:8600")}, {"service", Value("web")}},
       "",
       "2001:db8::1",
       {{"url", "http://[2001:db8::1]:8600/v1/health/service/web?stale="}, {"port", "8600"}}},
      {{{"service", Value("web")},
        {"acl_token", Value("tok-1")},
        {"headers",
         Value(std::map<std::string, std::string>{{"X-Consul-Token", "other"}, {"X-A", "b"}})},
        {"check_blacklist", Value(strings{"c1", "c2"})}},
       "",
       "consul.service.consul",
       {{"header_X-Consul-Token", "tok-1"},
        {"header_X-A", "b"},
        {"check_name_blacklist", "c1,c2"},
        {"node_blacklist", ""},
        {"service_blacklist", ""},
        {"ca_chain", ""},
        {"key_file", ""}}},
  };
  for (const Case& tc : cases) {
    written w = runWriter(kCheckConsul, tc.given, tc.target);
    ASSERT_TRUE(w.status.ok()) << w.status.message();
    EXPECT_EQ(w.check.Type, "consul");
    EXPECT_EQ(w.check.Target, tc.wantTarget);
    // A mutable copy, because the lookup by operator[] below inserts "" for a missing key. A
    // wanted "" is therefore met by an empty key and by an absent one alike.
    configMap got = w.config();
    for (const auto& [k, v] : tc.want) {
      // "-port" is a marker of this table, not a config key. Absence needs a count, since the
      // lookup used for the other keys can't tell absent from empty.
      if (k == "-port") {
        EXPECT_EQ(got.count("port"), 0u);
      } else {
        EXPECT_EQ(got[k], v) << k;
      }
    }
  }
}

TEST(ConsulSchema, TokenIsSensitive) {
  EXPECT_TRUE(elementAttributes(kCheckConsul.schema()).at("acl_token")->Sensitive);
}

TEST(ConsulWriter, UnparsableAddress) {
  written w =
      runWriter(kCheckConsul, {{"http_addr", Value("http://[::1")}, {"service", Value("web")}});
  // rfind with position 0 is a starts-with test. The address lacks its closing bracket, and the
  // parser's own reason, which follows the prefix, is left open.
  EXPECT_EQ(w.status.message().rfind("Unable to parse consul's attribute \"http://[::1\": ", 0), 0u)
      << w.status.message();
}

// Each configuration written and read back gives the element configured.
TEST(ConsulReader, RoundTrip) {
  // Each of the three modes occurs, with and without a port, so that the port is seen to return
  // into http_addr instead of being lost or doubled.
  const Value::Map cases[] = {
      {{"http_addr", Value("http://consul.example:8500")}, {"service", Value("web")}},
      {{"http_addr", Value("http://consul.example")},
       {"node", Value("n1")},
       {"allow_stale", Value(false)}},
      {{"http_addr", Value("https://c.example:8501")},
       {"state", Value("critical")},
       {"dc", Value("dc1")},
       {"ca_chain", Value("/etc/ca.pem")},
       {"key_file", Value("/k")}},
      {{"http_addr", Value("http://[2001:db8::1]:8600")}, {"service", Value("web")}},
      {{"service", Value("web")},
       {"acl_token", Value("tok-1")},
       {"headers", Value(std::map<std::string, std::string>{{"X-A", "b"}})},
       {"check_blacklist", Value(strings{"c1", "c2"})},
       {"node_blacklist", Value(strings{"n1"})}},
  };
  for (const Value::Map& given : cases) {
    // The expected value is the planned element with its defaults, not the bare input, because the
    // reader returns attributes that were never given too.
    Value planned = planElement(kCheckConsul.schema(), given);
    written w = runWriter(kCheckConsul, given);
    configMap stored = w.config();
    // The writer doesn't produce these two keys. The read must still succeed and leave no trace of
    // them in the element.
    stored["submission_url"] = "https://x/";
    stored["reverse:secret_key"] = "s3cret";
    readBack r = runReader(kCheckConsul.reader, "consul", "consul", stored);
    ASSERT_TRUE(r.status.ok()) << r.status.message();
    ASSERT_EQ(r.block.kind(), Value::Kind::kList);
    EXPECT_EQ(Value(r.element), planned) << Value(r.element).DebugString();
  }
}

TEST(ConsulReader, Table) {
  struct Case {
    configMap config;
    std::string wantError;
    Value::Map want;  // attributes to compare
  };
  // Keys that no attribute claims end up in this message. It is a prefix here, and the case adds
  // the map text.
  const std::string notEmpty = "PROVIDER BUG: API Config not empty: map[config.Key]string";
  const Case cases[] = {
      {{{"url", "http://h/v1/health/service/a/b"}}, "", {{"service", Value("a/b")}}},
      {{{"url", "http://h/v1/health/checks/x"}},
       "config \"url\" failed to match the health regexp"},
      {{{"url", "http://h"}}, "config \"url\" failed to match the health regexp"},
      {{{"url", "http://[::1/v1/health/node/n"}}, "unable to parse \"url\" from config: "},
      {{{"url", "http://h/v1/health/node/n"}, {"port", "8500"}},
       "",
       {{"http_addr", Value("http://h")}}},
      {{{"url", "http://h/v1/health/node/n"}, {"port", "8600"}},
       "",
       {{"http_addr", Value("http://h:8600")}}},
      {{{"url", "http://h:9000/v1/health/node/n"}, {"port", "8500"}},
       "",
       {{"http_addr", Value("http://h:8500")}}},
      {{{"url", "http://[2001:db8::1]/v1/health/node/n"}, {"port", "8600"}},
       "",
       {{"http_addr", Value("http://[2001:db8::1]:8600")}}},
      {{{"url", "http://h/v1/health/node/n"}, {"header_X-Consul-Token", "t"}},
       "",
       {{"acl_token", Value("t")}, {"headers", Value(std::map<std::string, std::string>{})}}},
      // An empty blacklist reads back empty, as it was configured.
      {{{"url", "http://h/v1/health/node/n"}, {"check_name_blacklist", ""}},
       "",
       {{"check_blacklist", Value(Value::List{})}}},
      {{{"url", "http://h/v1/health/node/n"}, {"extra", "1"}}, notEmpty + "{\"extra\":\"1\"}"},
      // Keys longer than "header_" leave with the header walk.
      {{{"url", "http://h/v1/health/node/n"}, {"unknownkey", "1"}}, "", {{"node", Value("n")}}},
      {{}, "", {{"http_addr", Value("")}}},
  };
  for (const Case& tc : cases) {
    readBack r = runReader(kCheckConsul.reader, "consul", "consul", tc.config);
    if (!tc.wantError.empty()) {
      EXPECT_EQ(r.status.message().rfind(tc.wantError, 0), 0u) << r.status.message();
      // A failed read must not store a partial block.
      EXPECT_EQ(r.block.AsList().size(), 0u);
      continue;
    }
    ASSERT_TRUE(r.status.ok()) << r.status.message();
    for (const auto& [k, v] : tc.want) EXPECT_EQ(r.element.at(k), v) << k;
  }
}

// A token configured as a header, without acl_token, is read back as that
// header: the reader must not move it into acl_token, or every plan differs.
TEST(ConsulReader, TokenHeaderReadBackWhereConfigured) {
  const Value::Map given = {
      {"service", Value("web")},
      {"headers", Value(std::map<std::string, std::string>{{"X-Consul-Token", "tok-1"}})}};
  Value planned = planElement(kCheckConsul.schema(), given);
  written w = runWriter(kCheckConsul, given);
  ASSERT_TRUE(w.status.ok()) << w.status.message();
  // The data already holds the planned block, so the reader has the configured headers to go by.
  // In the table above a header_X-Consul-Token key ends up in acl_token instead.
  auto d = dataFor(checkResourceSchema(), {{"consul", Value(Value::List{planned})}});
  quorvaneCheck c;
  c.Type = "consul";
  for (const auto& [k, v] : w.config()) c.config()[k] = v;
  ASSERT_TRUE(kCheckConsul.reader(&c, d.get()).ok());
  Value block = d->Get("consul");
  ASSERT_EQ(block.kind(), Value::Kind::kList);
  ASSERT_EQ(block.AsList().size(), 1u);
  // The whole element is compared, so a token that moved to acl_token, or stood in both places,
  // would fail here.
  EXPECT_EQ(block.AsList()[0], planned) << block.AsList()[0].DebugString();
}

}  // namespace
}  // namespace quorvane
