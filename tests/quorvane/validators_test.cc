/*
 * Runs the provider's validators on sample values and compares the exact texts they report. A
 * validator is called with a value and a key and returns diagnostics; the tests mostly reduce
 * these to error texts and compare them, order included, with a written list, so rewording a
 * message breaks a test here. Table tests share one case type and loop over it, while the chain,
 * the map validators and the concurrent use of one validator have tests of their own. The last
 * part builds contact groups by hand and checks the single status that comes back for a whole
 * group.
 */
#include "quorvane/validators.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "quorvane/check_types.h"

namespace quorvane {
namespace {

using framework::Diagnostics;
using framework::Value;

// Keeps the order of the reports and drops the warnings, so a test that must rule out warnings has
// to look at d.warnings itself.
std::vector<std::string> errorTexts(const Diagnostics& d) {
  std::vector<std::string> out;
  for (const auto& e : d.errors) out.push_back(e.message());
  return out;
}

using Texts = std::vector<std::string>;

// One row of a table test: fn is run on value and must give exactly errors, in that order. An
// empty list means the value is accepted. The name is only printed when a row fails.
struct Case {
  const char* name;
  framework::ValidateFunc fn;
  Value value;
  Texts errors;
};

// The name given when a validator is built is the one in its messages: the loop passes "some.key"
// as the key, yet the texts expected say "port" or "axis".
TEST(Validators, ConstructedValidators) {
  const validStringValues axes = {"left", "right"};
  // Bounds are inclusive: 65535 passes a maximum of 65535 and 65536 fails. Floats are printed with
  // six decimals, so -0.5 appears as -0.500000. A pattern may match anywhere in the value, which
  // is why "denyall" passes allow|deny. The dot does not match a newline, so "\nx" passes .+
  // through its x while "\n" alone fails, and "a\nb" fails ^.+$ because the anchors stand for the
  // ends of the whole text, not of a line.
  Case cases[] = {
      {"int min ok", validateIntMin("port", 0), Value(0), {}},
      {"int min fail",
       validateIntMin("port", 0),
       Value(-1),
       {"Invalid port specified (-1): minimum value must be 0"}},
      {"int max ok", validateIntMax("port", 65535), Value(65535), {}},
      {"int max fail",
       validateIntMax("port", 65535),
       Value(65536),
       {"Invalid port specified (65536): maximum value must be 65535"}},
      {"float min fail",
       validateFloatMin("count", 0),
       Value(-0.5),
       {"Invalid count specified (-0.500000): minimum value must be 0.000000"}},
      {"float max fail",
       validateFloatMax("count", 100),
       Value(100.25),
       {"Invalid count specified (100.250000): maximum value must be 100.000000"}},
      {"float max ok", validateFloatMax("count", 100), Value(100.0), {}},
      {"string in ok", validateStringIn("axis", axes), Value("left"), {}},
      {"string in is case sensitive",
       validateStringIn("axis", axes),
       Value("Left"),
       {"Invalid \"axis\" specified: \"Left\" not found in list (one of \"left\", \"right\")"}},
      {"regexp anywhere", validateRegexp("name", ".+", "a name"), Value("\nx"), {}},
      {"regexp newline only",
       validateRegexp("name", ".+", "a name"),
       Value("\n"),
       {"Invalid name specified (\"\\n\"): expected a name"}},
      {"regexp anchored",
       validateRegexp("name", "^.+$", "a name on one line"),
       Value("a\nb"),
       {"Invalid name specified (\"a\\nb\"): expected a name on one line"}},
      {"regexp unanchored alternatives",
       validateRegexp("type", "allow|deny", "\"allow\" or \"deny\""),
       Value("denyall"),
       {}},
      {"regexp no blanks",
       validateRegexp("name", "[\\S]+", "a name holding more than blanks"),
       Value("  "),
       {"Invalid name specified (\"  \"): expected a name holding more than blanks"}},
      {"contact group cid", validateContactGroupCID("escalate_to"), Value("/contact_group/1"), {}},
      {"contact group cid fail",
       validateContactGroupCID("escalate_to"),
       Value("/user/1"),
       {"Invalid escalate_to specified (\"/user/1\"): expected a contact group CID, "
        "\"/contact_group/<id>\""}},
      {"user cid", validateUserCID("user"), Value("/user/7"), {}},
      {"user cid fail",
       validateUserCID("user"),
       Value("/user/"),
       {"Invalid user specified (\"/user/\"): expected a user CID, \"/user/<id>\""}},
      // The form in words, when the validator is given it.
      {"regexp says the form",
       validateRegexp("parent", "^[\\d]+_[\\d\\w]+$", "\"<number>_<metric>\""),
       Value("/rule_set/1_cpu"),
       {"Invalid parent specified (\"/rule_set/1_cpu\"): expected \"<number>_<metric>\""}},
  };
  for (auto& c : cases) {
    Diagnostics d = c.fn(c.value, "some.key");
    // errorTexts would hide a warning, so it is ruled out separately.
    EXPECT_TRUE(d.warnings.empty()) << c.name;
    EXPECT_EQ(errorTexts(d), c.errors) << c.name;
  }
}

TEST(Validators, DurationBounds) {
  // The bound is printed in canonical form, the value as it was written: a minimum of "300s" reads
  // 5m0s, while "301s", one second over the maximum of 5m, stays "301s". A value that can't be
  // parsed, such as "5" without a unit, gets the parse error in place of the bound message. A
  // bound that can't be parsed is reported through the returned validator, even though the value
  // "1s" is fine.
  Case cases[] = {
      {"min with micro sign", validateDurationMin("interval", "100\xC2\xB5s"), Value("2s"), {}},
      {"min fail",
       validateDurationMin("period", "10s"),
       Value("5s"),
       {"Invalid period specified (\"5s\"): minimum value must be 10s"}},
      {"min printed canonically",
       validateDurationMin("escalate_after", "300s"),
       Value("1m"),
       {"Invalid escalate_after specified (\"1m\"): minimum value must be 5m0s"}},
      {"equal passes", validateDurationMin("timeout", "0s"), Value("0s"), {}},
      {"max equal", validateDurationMax("period", "5m"), Value("5m"), {}},
      {"max fail",
       validateDurationMax("period", "5m"),
       Value("301s"),
       {"Invalid period specified (\"301s\"): maximum value must be less than or equal to 5m0s"}},
      {"value without unit",
       validateDurationMax("period", "5m"),
       Value("5"),
       {"Invalid period specified (\"5\"): time: missing unit in duration 5"}},
      {"bad bound",
       validateDurationMin("period", "ten"),
       Value("1s"),
       {"Invalid time +\"ten\": time: invalid duration ten"}},
  };
  for (auto& c : cases) EXPECT_EQ(errorTexts(c.fn(c.value, "k")), c.errors) << c.name;
}

TEST(Validators, HTTPURL) {
  // The flags combine with |, and one value can collect several reports. "example.com" without a
  // scheme is read as a path, so both the host and the scheme are reported; "//example.com/x" does
  // have a host and gets only the scheme report. A URL that fails to parse gives that one error
  // and no others. With no flags at all, a scheme other than http and https is still refused.
  Case cases[] = {
      {"empty allowed", validateHTTPURL("url", urlSchemeRequired | urlEmptyAllowed), Value(""), {}},
      {"empty not allowed",
       validateHTTPURL("url", urlSchemeRequired),
       Value(""),
       {"Invalid url specified: host can not be empty",
        "Invalid url specified (\"\"): the URL's scheme is missing: begin it with \"https://\" "
        "(or \"http://\")"}},
      {"bare host",
       validateHTTPURL("url", urlSchemeRequired),
       Value("example.com"),
       {"Invalid url specified: host can not be empty",
        "Invalid url specified (\"example.com\"): the URL's scheme is missing: begin it with "
        "\"https://\" (or \"http://\")"}},
      {"host without scheme",
       validateHTTPURL("url", urlSchemeRequired),
       Value("//example.com/x"),
       {"Invalid url specified (\"//example.com/x\"): the URL's scheme is missing: begin it with "
        "\"https://\" (or \"http://\")"}},
      {"parse error alone",
       validateHTTPURL("url", urlSchemeRequired | urlNoPath),
       Value("http://a b/"),
       {"Invalid url specified (\"http://a b/\"): parse http://a b/: invalid character \" \" in "
        "host name"}},
      {"ftp",
       validateHTTPURL("url", 0),
       Value("ftp://files.example.com"),
       {"Invalid url specified: scheme unsupported (only support http and https)"}},
      {"path",
       validateHTTPURL("url", urlSchemeRequired | urlNoPath),
       Value("https://example.com/v2"),
       {"Invalid url specified: Path is present on URL \"https://example.com/v2\" (HINT: drop the "
        "/v2)"}},
      {"port",
       validateHTTPURL("url", urlNoPort),
       Value("https://example.com:8443"),
       {"Invalid url specified: Port is present on URL \"https://example.com:8443\" (HINT: drop "
        "the :8443)"}},
      {"scheme present",
       validateHTTPURL("url", urlNoScheme),
       Value("https://example.com"),
       {"Invalid url specified: Schema is present on URL \"https://example.com\" (HINT: drop "
        "the https://)"}},
      {"good", validateHTTPURL("url", urlSchemeRequired), Value("https://example.com/x?y"), {}},
  };
  for (auto& c : cases) EXPECT_EQ(errorTexts(c.fn(c.value, "k")), c.errors) << c.name;
}

// Refused: what no common dialect compiles. Accepted: what only RE2 lacks.
TEST(Validators, RegexpSyntax) {
  // Each pattern is paired with the tail of its expected message, which often quotes just the
  // offending piece: "*.log" is reported as *, "a+{2}" as +{2}. Near neighbours can differ: "a**"
  // is refused but "a++" is a possessive repeat and passes, and in "\\(?P<" the escaped
  // parenthesis opens no group, so nothing is left unclosed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(abc", "missing ): (abc"},
      {"abc)", "unexpected ): abc)"},
      {"[a", "missing ]: [a"},
      {"a\\", "trailing \\"},
      {"*.log", "no argument for repetition operator: *"},
      {"[z-a]", "invalid character class range: z-a"},
      {"a**", "bad repetition operator: **"},
      {"a+{2}", "bad repetition operator: +{2}"},
      {"x{2,1}", "invalid repetition size: {2,1}"},
      {"(?P<", "invalid named capture group: (?P<"},
      {"(?P<name", "invalid named capture group: (?P<name"},
      {"(?P<>x)", "invalid named capture group: (?P<>"},
      {"^2\\d\\d$", ""},
      {"(?P<key>\\w+)=(?P<value>\\d+)", ""},
      {"(?<key>\\w+)", ""},
      {"(?P<k>a)(?P=k)", ""},
      {"\\(?P<", ""},
      {"a++", ""},
      {"a{2}+", ""},
      {"x{1,2}", ""},
      {"(?=x)y", ""},
      {"(?<!x)y", ""},
      {"(a)\\1", ""},
      {"a*+", ""},
      {"(?>a)", ""},
      {"(*UTF)a", ""},
      {"\\Z", ""},
      {"a{1001}", ""},
  };
  // Here the pattern is the value under test, so one validator serves the whole table.
  framework::ValidateFunc f = validateRegexpSyntax("extract");
  for (const auto& [pattern, error] : cases) {
    SCOPED_TRACE(pattern);
    auto errors = f(Value(pattern), "extract").errors;
    if (error.empty()) {
      // The streamed text is evaluated only when the expectation fails, so front() is never called
      // on an empty list.
      EXPECT_TRUE(errors.empty()) << errors.front().message();
      continue;
    }
    // An ASSERT, since errors[0] is read next; a wrong count ends the test and leaves the
    // remaining patterns untried.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message(),
              qv::Sprintf("Invalid extract specified (%q): not a regular expression: %s", pattern,
                          error));
  }
}

// The counter tells whether the second validator ran at all, which the error texts alone could not
// show.
TEST(Validators, ChainStopsAtFirstReport) {
  int maxRuns = 0;
  // Holds maxRuns by reference, so the counter has to outlive the chain that the function is put
  // into.
  framework::ValidateFunc countingMax = [&](const Value& v, const std::string& k) {
    ++maxRuns;
    return validateIntMax("metric_limit", 10)(v, k);
  };
  auto chain = validateFuncs({validateIntMin("metric_limit", -1), countingMax});
  EXPECT_EQ(errorTexts(chain(Value(-2), "k")),
            Texts{"Invalid metric_limit specified (-2): minimum value must be -1"});
  // -2 is already below the minimum of -1, so the second validator was not reached.
  EXPECT_EQ(maxRuns, 0);
  EXPECT_EQ(errorTexts(chain(Value(11), "k")),
            Texts{"Invalid metric_limit specified (11): maximum value must be 10"});
  EXPECT_TRUE(errorTexts(chain(Value(5), "k")).empty());
  // One run for 11, which passed the minimum and failed the maximum, and one for 5, which passed
  // both.
  EXPECT_EQ(maxRuns, 2);

  // A warning stops the chain too and is passed on.
  auto warnFirst = validateFuncs({validateCheckType, validateIntMin("x", 0)});
  Diagnostics d = warnFirst(Value("nonesuch"), "k");
  EXPECT_EQ(d.warnings, Texts{"Possibly unsupported check type: nonesuch"});
  // validateIntMin reports an error for a text value, so an empty list here shows that it did not
  // run after the warning.
  EXPECT_TRUE(d.errors.empty());
}

TEST(Validators, PlainValidators) {
  EXPECT_TRUE(validateCheckType(Value("json,ubo"), "type").warnings.empty());
  EXPECT_TRUE(validateCheckType(Value("ping_icmp"), "type").warnings.empty());
  // Each registered type's service type is known.
  for (const checkType* t : checkTypes()) {
    EXPECT_TRUE(validateCheckType(Value(t->serviceType), "type").warnings.empty())
        << t->serviceType;
    // The set itself is checked as well as the validator, so a newly registered check type must
    // have its service type in validCheckTypes().
    EXPECT_EQ(validCheckTypes().count(t->serviceType), 1u);
  }

  EXPECT_TRUE(errorTexts(validateMetricType(Value("histogram"), "type")).empty());
  EXPECT_EQ(errorTexts(validateMetricType(Value("auto"), "type")),
            Texts{"Invalid type specified (\"auto\"): expected a metric type (one of \"vorn\", "
                  "\"composite\", \"histogram\", \"numeric\", \"text\")"});

  // A lone colon is enough: the category and the value may both be empty, and only a missing colon
  // is an error.
  EXPECT_TRUE(errorTexts(validateTag(Value(":"), "tags")).empty());
  EXPECT_EQ(errorTexts(validateTag(Value("author"), "tags")),
            Texts{"Invalid tags specified: tag \"author\" is missing a category: a tag is "
                  "\"category:value\""});

  // Only the option names "top" and "zoom" are at fault; the empty "max" passes. The reports are
  // expected in key order.
  Value axis(Value::Map{
      {"logarithmic", Value(10)}, {"max", Value("")}, {"top", Value(1)}, {"zoom", Value(true)}});
  EXPECT_EQ(
      errorTexts(validateGraphAxisOptions(axis, "axis")),
      (Texts{"Invalid axis option specified: \"top\"", "Invalid axis option specified: \"zoom\""}));

  // The entry with an empty name is reported for its name, "Accept" for its empty value, and
  // "Host" passes.
  Value headers(Value::Map{{"", Value("x")}, {"Accept", Value("")}, {"Host", Value("h")}});
  EXPECT_EQ(errorTexts(validateHTTPHeaders(headers, "headers")),
            (Texts{"Invalid HTTP Header specified: \"\"",
                   "Invalid value for HTTP Header \"Accept\" specified: \"\""}));

  // The report on "Instance" comes before the one on "a b" because capitals sort before lower-case
  // letters in byte order. A blank is refused in a name and in a value alike.
  Value dims(Value::Map{{"a b", Value("x")}, {"Instance", Value("i 1")}, {"ok", Value("v")}});
  EXPECT_EQ(errorTexts(validateCheckCloudWatchDimmensions(dims, "dimmensions")),
            (Texts{"Invalid value for CloudWatch Dimmension \"Instance\" specified: \"i 1\"",
                   "Invalid CloudWatch Dimmension Name specified: \"a b\""}));
}

TEST(Validators, WrongKindIsAnErrorNotACrash) {
  // Covers a text given to a number validator, a number given to a pattern validator and a text
  // given to a map validator; each must give exactly one error.
  EXPECT_EQ(validateIntMin("port", 0)(Value("x"), "port").errors.size(), 1u);
  EXPECT_EQ(validateRegexp("name", ".+", "a name")(Value(3), "name").errors.size(), 1u);
  EXPECT_EQ(validateHTTPHeaders(Value("x"), "headers").errors.size(), 1u);
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

using Escalations = std::vector<std::optional<api::ContactGroupEscalation>>;

// By default the group has five escalation slots, all of them unset.
api::ContactGroup group(uint64_t window, std::vector<uint64_t> reminders,
                        Escalations escalations = Escalations(5)) {
  api::ContactGroup cg;
  cg.AggregationWindow = window;
  cg.Reminders = std::move(reminders);
  cg.Escalations = std::move(escalations);
  return cg;
}

// Passing 0 or an empty cid leaves that half unset, which is how the tests build a half-filled
// escalation.
api::ContactGroupEscalation escalation(uint64_t after, std::string cid) {
  api::ContactGroupEscalation e;
  e.After = after;
  e.ContactGroupCID = std::move(cid);
  return e;
}

TEST(ValidateContactGroup, RemindersThenEscalations) {
  // Severity is the index plus one: the 60 at index 1 is severity 2. The 0 before it means no
  // reminder and is skipped rather than compared with the window.
  EXPECT_EQ(validateContactGroup(group(300, {0, 60, 600})).message(),
            "severity 2 reminder (60s) is shorter than the aggregation window (300s)");
  // A reminder equal to the window is long enough.
  EXPECT_TRUE(validateContactGroup(group(300, {300, 0, 0, 0, 0})).ok());

  Escalations esc(5);
  // Both halves are set, so this slot is valid; it stays in place below, and only severity 3 is
  // reported there.
  esc[0] = escalation(900, "/contact_group/2");
  EXPECT_TRUE(validateContactGroup(group(300, {0, 0, 0, 0, 0}, esc)).ok());

  const std::string halfSet =
      "severity 3 escalation requires both escalate_to and escalate_after to be set; only ";
  esc[2] = escalation(600, "");
  EXPECT_EQ(validateContactGroup(group(300, {0, 0, 0, 0, 0}, esc)).message(),
            halfSet + "escalate_after is");
  // Replaces the slot with the opposite half. It is still half set in the last check, where the
  // reminder of severity 5 is nonetheless reported ahead of this escalation of severity 3.
  esc[2] = escalation(0, "/contact_group/4");
  EXPECT_EQ(validateContactGroup(group(300, {0, 0, 0, 0, 0}, esc)).message(),
            halfSet + "escalate_to is");

  // A short reminder is reported before the escalation.
  EXPECT_EQ(validateContactGroup(group(300, {0, 0, 0, 0, 10}, esc)).message(),
            "severity 5 reminder (10s) is shorter than the aggregation window (300s)");
}

// A pattern is compiled when a value is first checked against it, once for all
// the threads that check at the same time; one that does not compile is
// reported then, on every value.
TEST(Validators, PatternsCompiledOnFirstCheck) {
  // Shared by all the threads without a lock, and not called before they start, so their first
  // checks may overlap.
  framework::ValidateFunc good = validateRegexp("name", "^[a-z]+$", "lower-case letters");
  framework::ValidateFunc bad = validateRegexp("name", "(a", "a name");
  std::vector<std::thread> threads;
  // Threads only count their successes here, and the expectation is made on the main thread after
  // the join.
  std::atomic<int> right{0};
  for (int i = 0; i < 8; ++i) {
    // i is copied because the loop goes on changing it while the thread runs; the rest is captured
    // by reference and lives until the join.
    threads.emplace_back([&, i] {
      bool matched = errorTexts(good(Value("abc"), "k")).empty();
      // Capitals and a digit, as in "ABC0", are outside [a-z], so this value must be refused.
      bool refused = !errorTexts(good(Value("ABC" + std::to_string(i)), "k")).empty();
      if (matched && refused) ++right;
    });
  }
  // Must come before right is read, and a std::thread destroyed without being joined would end the
  // program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(right, 8);
  // The second round shows that the failed compile is reported again, not just on the first check.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(errorTexts(bad(Value("a"), "k")),
              Texts{"PROVIDER BUG: invalid pattern \"(a\": missing ): (a"});
  }
}

}  // namespace
}  // namespace quorvane
