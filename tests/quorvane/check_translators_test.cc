/*
 * Tests the shared helpers with which the check types translate between config, state and hash
 * text. A configReader reads a value from the config map, stores it in the element and erases its
 * key from a scratch copy; whatever remains in that copy is later judged by checkLeftovers. A
 * hashWriter goes from an element to text, appending each attribute to one buffer in call order.
 * Orderings, the SQL text clean-up and the URL splitter are tested on their own at the end.
 */
#include "quorvane/check_translators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/set.h"
#include "log_capture.h"
#include "quorvane/log.h"

namespace quorvane {
namespace {

using framework::Value;

using LogCapture = testing_util::logCapture;

// Member order matters: scratch is copied from config, and reader receives the addresses of elem
// and scratch, so both have to be declared before it.
struct readerFixture {
  checkConfigMap config;
  Value::Map elem;
  swamp scratch;
  configReader reader;
  explicit readerFixture(checkConfigMap c)
      : config(std::move(c)), scratch(config), reader(config, &elem, &scratch) {}
};

// A key that fails to convert stays in scratch, where a later leftover check can report it; a
// converted one is erased.
TEST(ConfigReader, IntHelpers) {
  struct Case {
    std::string text;
    bool nonZero;
    bool set;
    int64_t want;
    bool keyStays;
  };
  // The non-zero helper skips only the exact text "0". "00" is stored as 0, which shows that the
  // text is compared and not the number. A sign is accepted, surrounding space is not, and the
  // twenty-digit value overflows 64 bits and fails like "abc".
  const std::vector<Case> cases = {
      {"12", false, true, 12, false},
      {"+5", false, true, 5, false},
      {"-3", false, true, -3, false},
      {"00", true, true, 0, false},
      {"0", true, false, 0, false},
      {"0", false, true, 0, false},
      {" 1", false, false, 0, true},
      {"1 ", false, false, 0, true},
      {"", false, false, 0, true},
      {"abc", true, false, 0, true},
      {"99999999999999999999", false, false, 0, true},
  };
  for (const Case& c : cases) {
    LogCapture log;
    readerFixture f({{"port", c.text}});
    if (c.nonZero) {
      f.reader.configNonZeroIntToState("port", "p");
    } else {
      f.reader.configIntToState("port", "p");
    }
    SCOPED_TRACE(c.text);
    // Whether the attribute is set and whether the key stays are separate results: a skipped "0"
    // is not stored, yet its key is still consumed.
    EXPECT_EQ(f.elem.count("p") == 1, c.set);
    if (c.set) {
      EXPECT_EQ(f.elem["p"].AsInt(), c.want);
    }
    EXPECT_EQ(f.scratch.count("port") == 1, c.keyStays);
    if (c.keyStays) {
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0].rfind("[ERROR]: Unable to convert port to an integer: ", 0), 0u)
          << log.lines[0];
    } else {
      EXPECT_TRUE(log.lines.empty());
    }
  }
}

// The plain helper stores an empty text, while the non-empty one drops it. Both consume the key,
// so scratch ends empty, and a missing key sets nothing.
TEST(ConfigReader, StringHelpersConsumeEvenWhenAbsentOrEmpty) {
  readerFixture f({{"a", ""}, {"b", "x"}, {"c", ""}});
  f.reader.configStringToState("a", "a");
  f.reader.configNonEmptyStringToState("c", "c");
  f.reader.configNonEmptyStringToState("b", "bb");
  f.reader.configStringToState("missing", "m");
  EXPECT_EQ(f.elem["a"].AsString(), "");
  EXPECT_EQ(f.elem.count("c"), 0u);
  EXPECT_EQ(f.elem["bb"].AsString(), "x");
  EXPECT_EQ(f.elem.count("m"), 0u);
  EXPECT_TRUE(f.scratch.empty());
}

TEST(ConfigReader, BoolHelpers) {
  struct Case {
    std::string text;
    bool strict;
    std::optional<bool> want;
    bool keyStays;
    std::string log;
  };
  // The strict helper rejects "TRUE" but still consumes the key, so the problem is reported once.
  // The lenient one ignores case and accepts words such as "Yes" and "n", but leaves an unreadable
  // "2" in scratch to be reported again as a leftover.
  const std::vector<Case> cases = {
      {"on", true, true, false, ""},
      {"false", true, false, false, ""},
      {"TRUE", true, std::nullopt, false,
       "PROVIDER BUG: unsupported value \"TRUE\" returned in key \"k\""},
      {"TRUE", false, true, false, ""},
      {"Yes", false, true, false, ""},
      {"n", false, false, false, ""},
      {"2", false, std::nullopt, true,
       "PROVIDER BUG: unsupported boolean: \"2\" for API Config Key \"k\""},
  };
  for (const Case& c : cases) {
    LogCapture log;
    readerFixture f({{"k", c.text}});
    if (c.strict) {
      f.reader.configStrictBoolToState("k", "b");
    } else {
      f.reader.configLenientBoolToState("k", "b");
    }
    SCOPED_TRACE(c.text);
    if (c.want) {
      ASSERT_EQ(f.elem.count("b"), 1u);
      EXPECT_EQ(f.elem["b"].AsBool(), *c.want);
    } else {
      EXPECT_EQ(f.elem.count("b"), 0u);
    }
    EXPECT_EQ(f.scratch.count("k") == 1, c.keyStays);
    if (c.log.empty()) {
      EXPECT_TRUE(log.lines.empty());
    } else {
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0], c.log);
    }
  }
}

// Removal goes by length, not by prefix: read_limit has 10 bytes, more than the 7 of "header_",
// and is erased without being stored. Callers should therefore read other long keys before this
// walk.
TEST(ConfigReader, PrefixWalkRemovesEveryLongerKey) {
  readerFixture f({{"header_X-A", "1"}, {"header_", "h"}, {"read_limit", "5"}, {"url", "u"}});
  f.reader.configPrefixMapToState("header_", "headers");
  const Value::Map& h = f.elem["headers"].AsMap();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h.at("X-A").AsString(), "1");
  // "header_" itself (7 bytes) and "url" stay; the longer non-header key goes.
  EXPECT_EQ(f.scratch, (swamp{{"header_", "h"}, {"url", "u"}}));
}

TEST(Leftovers, TheThreePolicies) {
  // These two keys pass under every policy as long as nothing else is left, and they cause no log
  // line.
  const swamp tolerated = {{"reverse:secret_key", "s3cret"}, {"submission_url", "https://x"}};
  for (leftoverPolicy p :
       {leftoverPolicy::kNone, leftoverPolicy::kReturning, leftoverPolicy::kLogging}) {
    LogCapture log;
    EXPECT_TRUE(checkLeftovers(tolerated, p).ok());
    EXPECT_TRUE(log.lines.empty());
  }

  // Once foo is left over as well, the submission_url is printed with its value masked, while
  // reverse:secret_key is not printed at all.
  swamp s = {{"foo", "1"}, {"submission_url", "https://x"}, {"reverse:secret_key", "s3cret"}};
  qv::Status err = checkLeftovers(s, leftoverPolicy::kReturning);
  EXPECT_EQ(err.message(),
            "PROVIDER BUG: API Config not empty: "
            "map[config.Key]string{\"foo\":\"1\", \"submission_url\":\"********\"}");
  // With kHideTolerated the submission_url disappears from the message too.
  err = checkLeftovers(s, leftoverPolicy::kReturning, leftoverPrint::kHideTolerated);
  EXPECT_EQ(err.message(),
            "PROVIDER BUG: API Config not empty: map[config.Key]string{\"foo\":\"1\"}");

  LogCapture log;
  // The logging policy returns OK and writes one line per leftover key that is not tolerated. Each
  // line shows the whole map, so a and b give two identical lines.
  swamp two = {{"a", "1"}, {"b", "2"}, {"reverse:secret_key", "s3cret"}};
  EXPECT_TRUE(checkLeftovers(two, leftoverPolicy::kLogging).ok());
  ASSERT_EQ(log.lines.size(), 2u);
  for (const std::string& l : log.lines) {
    EXPECT_EQ(l,
              "[ERROR]: PROVIDER BUG: API Config not empty: "
              "map[config.Key]string{\"a\":\"1\", \"b\":\"2\"}");
    EXPECT_EQ(l.find("s3cret"), std::string::npos);
  }
}

// Returns the raw text before it is hashed, so a failing test shows what differs and not just two
// unequal codes.
std::string canonical(const Value::Map& elem, const std::function<void(hashWriter&)>& write) {
  std::string buf = newHashBuffer();
  hashWriter w(elem, &buf);
  write(w);
  return buf;
}

// Only the outer spaces are trimmed, so "  x y " becomes "x y". Empty, blank and missing texts add
// nothing.
TEST(HashWriter, Texts) {
  Value::Map e = {{"a", Value("  x y ")}, {"b", Value("")}, {"c", Value("   ")}, {"n", Value(5)}};
  EXPECT_EQ(canonical(e,
                      [](hashWriter& w) {
                        w.writeHashString("a");
                        w.writeHashString("b");
                        w.writeHashString("c");
                        w.writeHashString("missing");
                        w.writeHashString("n");  // not a text: nothing
                      }),
            "x y");
}

// Integers are written in hex with a leading sign, 255 as ff and -1 as -1. The plain helper writes
// a zero and the non-zero one skips it. Floats get six decimals, and a missing key adds nothing.
TEST(HashWriter, Numbers) {
  Value::Map e = {{"ff", Value(255)},  {"zero", Value(0)}, {"neg", Value(-1)},
                  {"f", Value(100.0)}, {"t", Value(true)}, {"no", Value(false)}};
  EXPECT_EQ(canonical(e,
                      [](hashWriter& w) {
                        w.writeHashInt("ff");
                        w.writeHashInt("zero");
                        w.writeHashInt("neg");
                        w.writeHashNonZeroInt("zero");
                        w.writeHashNonZeroInt("ff");
                        w.writeHashFloat("f");
                        w.writeHashBool("t");
                        w.writeHashBool("no");
                        w.writeHashInt("missing");
                      }),
            "ff0-1ff100.000000truefalse");
}

// Durations are normalised, 90s to 1m30s and 1m to 1m0s, so equal lengths of time hash alike. The
// two values that are not durations add a single 0s between them. Map entries follow in key order
// with their values untrimmed, and the empty value of c leaves just its key.
TEST(HashWriter, DurationsAndMaps) {
  Value::Map e = {
      {"d1", Value("90s")},
      {"d2", Value("1m")},
      {"d3", Value("nope")},
      {"d4", Value("")},
      {"h", Value(std::map<std::string, std::string>{{"b", " 2 "}, {"a", "1"}, {"c", ""}})}};
  EXPECT_EQ(canonical(e,
                      [](hashWriter& w) {
                        w.writeHashDuration("d1");
                        w.writeHashDuration("d2");
                        w.writeHashDuration("d3");
                        w.writeHashDuration("d4");
                        w.writeHashStringMap("h");
                      }),
            "1m30s1m0s0sa1b 2 c");
}

// Two absent entries must not be less than each other in either direction, otherwise the
// comparison would be no valid ordering for a sort.
TEST(Orderings, AbsentFirstThenByText) {
  auto prop = [](const char* index) { return Value(Value::Map{{"index", Value(index)}}); };
  Value::List l = {prop("b"), Value(), prop("a"), Value(), prop("c")};
  EXPECT_TRUE(lessMBeanPropertyByIndex(l, 1, 0));
  EXPECT_FALSE(lessMBeanPropertyByIndex(l, 0, 1));
  EXPECT_FALSE(lessMBeanPropertyByIndex(l, 1, 3));
  EXPECT_TRUE(lessMBeanPropertyByIndex(l, 2, 0));
  sortMBeanPropertiesByIndex(&l);
  // Absent entries are moved to the front, not removed, so the length stays 5.
  ASSERT_EQ(l.size(), 5u);
  EXPECT_TRUE(l[0].IsNull());
  EXPECT_TRUE(l[1].IsNull());
  EXPECT_EQ(l[2].AsMap().at("index").AsString(), "a");
  EXPECT_EQ(l[4].AsMap().at("index").AsString(), "c");

  Value::List oids = {Value(Value::Map{{"name", Value("z")}}),
                      Value(Value::Map{{"name", Value("m")}})};
  sortOIDsByName(&oids);
  EXPECT_EQ(oids[0].AsMap().at("name").AsString(), "m");
}

// A no-break space and an ideographic space are trimmed along with ASCII whitespace, but a space
// inside the statement stays.
TEST(StateFunc, MySQLQueryTrimsUnicodeSpace) {
  EXPECT_EQ(mysqlQueryStateFunc(Value("\u00a0 select 1;\n\t\u3000")), "select 1;");
  EXPECT_EQ(mysqlQueryStateFunc(Value("a b")), "a b");
  EXPECT_EQ(mysqlQueryStateFunc(Value("  ")), "");
}

TEST(URLHostPort, FromTheParsedURL) {
  struct Case {
    std::string url;
    bool ok;
    std::string host;
    std::string port;
  };
  // The port is returned only if the URL names one, so https alone does not give 443, and "h:"
  // counts as no port. User details are dropped and the brackets of an IPv6 host are removed. A
  // text without a scheme or with an unclosed bracket gives no result.
  const std::vector<Case> cases = {
      {"https://example.com/x", true, "example.com", ""},
      {"https://example.com:8443/x?y", true, "example.com", "8443"},
      {"http://user:pw@h:81", true, "h", "81"},
      {"https://[::1]:8080/p", true, "::1", "8080"},
      {"https://[2001:db8::1]/p", true, "2001:db8::1", ""},
      {"https://h:/p", true, "h", ""},
      {"example.com", false, "", ""},
      {"https://[::1/p", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::optional<urlHostPort> hp = parseURLHostPort(c.url);
    ASSERT_EQ(hp.has_value(), c.ok);
    // An empty optional must not be dereferenced, so refused URLs end here.
    if (!c.ok) continue;
    EXPECT_EQ(hp->host, c.host);
    EXPECT_EQ(hp->port, c.port);
  }
}

}  // namespace
}  // namespace quorvane
