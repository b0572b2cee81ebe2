/*
 * Tests how a whole check resource becomes the record for the service, independent of most details
 * of the single check types. ParseConfig starts from the template of newQuorvaneCheck, copies the
 * top-level attributes over it, lets the configured type block set Type and Target, and returns an
 * error when Validate refuses the result. Validate, Fixup and the dispatch from service type to
 * reader are then also driven directly, with hand-built checks, to reach states that are awkward
 * to configure. Log output is captured wherever a problem is reported only there.
 */
#include "quorvane/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check_test_util.h"
#include "framework/set.h"
#include "log_capture.h"
#include "quorvane/check_types.h"
#include "quorvane/log.h"
#include "quorvane/resource_quorvane_check.h"

namespace quorvane {
namespace {

using framework::Value;
using testing_util::dataFor;
using testing_util::elems;

using LogCapture = testing_util::logCapture;

// The schema is built once and shared. Returning a reference also keeps the ValidateFn references
// taken in the tests below valid.
const framework::SchemaMap& checkSchema() {
  static const framework::SchemaMap s = resourceCheck()->Schema;
  return s;
}

// The smallest configuration that parses: one type block and one metric. Tests copy it and change
// or erase single entries.
Value::Map httpConfig() {
  return {
      {"http", elems({{"url", Value("https://example.com/health")}})},
      {"metric", elems({{"name", Value("code")}, {"type", Value("text")}})},
  };
}

TEST(CheckSchema, EveryAttributeHasItsDescription) {
  // Capturing starts before the schema is built, since the build is where a complaint would be
  // logged.
  LogCapture log;
  auto r = resourceCheck();
  // The streamed part is evaluated only when the expectation fails, so lines[0] is not touched on
  // an empty list.
  EXPECT_TRUE(log.lines.empty()) << log.lines[0];
  EXPECT_EQ(r->Schema.at("http")->Description, "HTTP check configuration");
  EXPECT_EQ(r->Schema.at("json")->Description, "JSON check configuration");
  EXPECT_EQ(r->Schema.at("metric")->ElemResource()->Schema.at("unit")->Description,
            "The unit of measurement for a metric");
  EXPECT_EQ(r->Schema.at("http")->ElemResource()->Schema.at("method")->Description,
            "The HTTP method to use");
  // Two builds share the one block schema object.
  EXPECT_EQ(resourceCheck()->Schema.at("http").get(), r->Schema.at("http").get());
  EXPECT_TRUE(r->Schema.at("type")->ForceNew);
}

// The allowed values are not one range: -1 and positive numbers pass, but 0 between them is
// refused by a separate rule.
TEST(CheckSchema, MetricLimitRefusesZeroAndBelowMinusOne) {
  const auto& validate = checkSchema().at("metric_limit")->ValidateFn;
  EXPECT_TRUE(validate(Value(-1), "metric_limit").errors.empty());
  EXPECT_TRUE(validate(Value(5), "metric_limit").errors.empty());
  auto zero = validate(Value(0), "metric_limit");
  ASSERT_EQ(zero.errors.size(), 1u);
  EXPECT_NE(zero.errors[0].message().find("Invalid metric_limit specified (0)"), std::string::npos);
  auto low = validate(Value(-2), "metric_limit");
  ASSERT_EQ(low.errors.size(), 1u);
  EXPECT_EQ(low.errors[0].message(),
            "Invalid metric_limit specified (-2): minimum value must be -1");
}

// Periods of 5s and 301s fall outside the limits, while a timeout may be as long as 300s and as
// short as a fraction of a second.
TEST(CheckSchema, PeriodAndTimeoutBounds) {
  const auto& period = checkSchema().at("period")->ValidateFn;
  const auto& timeout = checkSchema().at("timeout")->ValidateFn;
  EXPECT_FALSE(period(Value("5s"), "period").errors.empty());
  EXPECT_FALSE(period(Value("301s"), "period").errors.empty());
  EXPECT_TRUE(period(Value("60s"), "period").errors.empty());
  EXPECT_TRUE(timeout(Value("300s"), "timeout").errors.empty());
  EXPECT_TRUE(timeout(Value("0.5s"), "timeout").errors.empty());
  // A zero timeout cannot be sent (the record leaves it out): refused.
  for (const char* zero : {"0s", "0", "0ms"}) {
    auto d = timeout(Value(zero), "timeout");
    ASSERT_EQ(d.errors.size(), 1u) << zero;
    EXPECT_EQ(d.errors[0].message().rfind("Invalid timeout specified", 0), 0u) << zero;
  }
}

// Values that the configuration leaves out must come from the template or the schema defaults.
TEST(ParseConfig, DefaultsOfTheTemplate) {
  auto d = dataFor(checkSchema(), httpConfig());
  quorvaneCheck c = newQuorvaneCheck();
  ASSERT_TRUE(c.ParseConfig(d.get()).ok());
  EXPECT_EQ(c.Status, "active");
  EXPECT_EQ(c.Period, 60u);
  EXPECT_FLOAT_EQ(c.Timeout, 10);
  EXPECT_EQ(c.MetricLimit, -1);
  EXPECT_EQ(c.Type, "http");
  // No target is configured, so the host of the http block's URL is used.
  EXPECT_EQ(c.Target, "example.com");
  EXPECT_FALSE(c.Brokers.has_value());
  ASSERT_TRUE(c.Metrics.has_value());
  ASSERT_EQ(c.Metrics->size(), 1u);
  const api::CheckBundleMetric& m = (*c.Metrics)[0];
  EXPECT_EQ(m.Name, "code");
  EXPECT_EQ(m.Status, "active");
  EXPECT_EQ(m.Type, "text");
  // Tags are present but empty, while Units is absent altogether. The two optionals are not
  // interchangeable.
  ASSERT_TRUE(m.Tags.has_value());
  EXPECT_TRUE(m.Tags->empty());
  EXPECT_FALSE(m.Units.has_value());
}

TEST(ParseConfig, TopLevelAttributes) {
  Value::Map cfg = httpConfig();
  cfg["active"] = false;
  cfg["name"] = "web";
  cfg["notes"] = "some notes";
  // The period is a whole number of seconds, so 90.5s is cut to 90. The timeout is a float and
  // keeps its 2.5.
  cfg["period"] = "90.5s";
  cfg["timeout"] = "2.5s";
  cfg["metric_limit"] = 5;
  cfg["target"] = "10.0.0.1";
  cfg["tags"] = Value(std::vector<std::string>{"Env:Prod", "team:a"});
  cfg["collector"] = Value(Value::List{Value(Value::Map{{"id", Value("/broker/1")}})});
  cfg["metric"] = Value(
      Value::List{Value(Value::Map{{"name", Value("a")},
                                   {"type", Value("numeric")},
                                   {"active", false},
                                   {"unit", Value("ms")},
                                   {"tags", Value(std::vector<std::string>{"Env:Prod", ""})}})});
  auto d = dataFor(checkSchema(), cfg);
  quorvaneCheck c = newQuorvaneCheck();
  ASSERT_TRUE(c.ParseConfig(d.get()).ok());
  EXPECT_EQ(c.Status, "disabled");
  EXPECT_EQ(c.DisplayName, "web");
  EXPECT_EQ(c.Notes, std::optional<std::string>("some notes"));
  EXPECT_EQ(c.Period, 90u);
  EXPECT_FLOAT_EQ(c.Timeout, 2.5f);
  EXPECT_EQ(c.MetricLimit, 5);
  EXPECT_EQ(c.Target, "10.0.0.1");  // the URL's host does not replace a target
  std::vector<std::string> tags = orEmpty(c.Tags);
  // Sorted first so that the comparison does not depend on the order in which the tags are
  // delivered.
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<std::string>{"Env:Prod", "team:a"}));
  EXPECT_EQ(c.Brokers, (std::optional<std::vector<std::string>>{{"/broker/1"}}));
  const api::CheckBundleMetric& m = (*c.Metrics)[0];
  // An inactive metric is "available", whereas an inactive check is "disabled".
  EXPECT_EQ(m.Status, "available");
  EXPECT_EQ(m.Units, std::optional<std::string>("ms"));
  // The empty tag from the configuration is dropped, and letter case is kept.
  EXPECT_EQ(m.Tags, (std::optional<std::vector<std::string>>{{"Env:Prod"}}));
}

TEST(ParseConfig, MetricFilterHasFiveMembers) {
  Value::Map cfg = httpConfig();
  // Metrics and filters exclude each other, so the metric has to go before a filter can be parsed.
  cfg.erase("metric");
  cfg["metric_filter"] =
      Value(Value::List{Value(Value::Map{{"type", Value("allow")}, {"regex", Value(".*")}}),
                        Value(Value::Map{{"type", Value("deny")},
                                         {"regex", Value("^x")},
                                         {"tag_query", Value("env:prod")},
                                         {"comment", Value("no x")}})});
  auto d = dataFor(checkSchema(), cfg);
  quorvaneCheck c = newQuorvaneCheck();
  ASSERT_TRUE(c.ParseConfig(d.get()).ok());
  ASSERT_EQ(c.MetricFilters->size(), 2u);
  // A filter is sent by position, so missing parts are filled with empty strings instead of being
  // skipped. The third member is the fixed word "tags", even without a tag query.
  EXPECT_EQ((*c.MetricFilters)[0], (std::vector<std::string>{"allow", ".*", "tags", "", ""}));
  EXPECT_EQ((*c.MetricFilters)[1],
            (std::vector<std::string>{"deny", "^x", "tags", "env:prod", "no x"}));
}

// A missing type block is not an error at this stage: Type stays empty and no config key is
// written.
TEST(ParseConfig, NoCheckTypeBlockLeavesTheTypeEmpty) {
  Value::Map cfg = httpConfig();
  cfg.erase("http");
  auto d = dataFor(checkSchema(), cfg);
  quorvaneCheck c = newQuorvaneCheck();
  ASSERT_TRUE(c.ParseConfig(d.get()).ok());
  EXPECT_EQ(c.Type, "");
  EXPECT_TRUE(c.config().empty());
}

TEST(ParseConfig, ValidateStopsTheParse) {
  // Each duration is acceptable on its own, but 10.5 exceeds 10, and only the check of the two
  // together can notice that.
  Value::Map cfg = httpConfig();
  cfg["period"] = "10s";
  cfg["timeout"] = "10.5s";
  auto d = dataFor(checkSchema(), cfg);
  quorvaneCheck c = newQuorvaneCheck();
  EXPECT_EQ(c.ParseConfig(d.get()).message(), "Timeout (10.500000) can not exceed period (10)");
}

TEST(Validate, Messages) {
  struct Case {
    std::string name;
    bool metrics;
    bool filters;
    float timeout;
    uint64_t period;
    std::string type;
    std::map<std::string, std::string> config;
    std::string want;  // "" for OK
  };
  // Each row breaks one rule at most, so the expected message does not depend on the order of the
  // checks. The timeout limit is inclusive, as 10 against 10 passes. The consul mode is recognised
  // from the URL path: /v1/health/service/web has one and /v1/agent/self does not.
  const std::vector<Case> cases = {
      {"both",
       true,
       true,
       10,
       60,
       "http",
       {},
       "Metrics and MetricFilters both have entries, you can only have one or the other"},
      {"neither",
       false,
       false,
       10,
       60,
       "http",
       {},
       "You must supply one or more 'metric' blocks *or* one or more 'metric_filter' blocks"},
      {"timeout over period",
       true,
       false,
       10.5f,
       10,
       "http",
       {},
       "Timeout (10.500000) can not exceed period (10)"},
      {"timeout equal to period", true, false, 10, 10, "http", {}, ""},
      {"consul without mode",
       true,
       false,
       10,
       60,
       "consul",
       {{"url", "http://127.0.0.1:8500/v1/agent/self"}},
       "consul must have at least one check mode set: service, node, or state must be set"},
      {"consul with mode",
       true,
       false,
       10,
       60,
       "consul",
       {{"url", "http://127.0.0.1:8500/v1/health/service/web"}},
       ""},
      {"cloudwatch period",
       true,
       false,
       10,
       120,
       "cloudwatch",
       {},
       "Period must be either 1m or 5m for a cloudwatch check"},
      {"cloudwatch 5m", true, false, 10, 300, "cloudwatch", {}, ""},
      {"no type", true, false, 10, 60, "", {}, ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    quorvaneCheck c = newQuorvaneCheck();
    // One default-constructed entry is enough, because the rule looks at whether there are entries
    // and not at what they hold.
    if (tc.metrics) c.Metrics = std::vector<api::CheckBundleMetric>{api::CheckBundleMetric{}};
    if (tc.filters) c.MetricFilters = std::vector<std::vector<std::string>>{{"allow", ".*"}};
    c.Timeout = tc.timeout;
    c.Period = tc.period;
    c.Type = tc.type;
    for (const auto& [k, v] : tc.config) c.config()[k] = v;
    EXPECT_EQ(c.Validate().message(), tc.want);
  }
}

// Granularity is the period in minutes, 60 giving "1" and 300 giving "5". For 120 no key is set
// and Fixup still succeeds; refusing that period is left to Validate.
TEST(Fixup, CloudWatchGranularity) {
  for (auto [period, want] :
       std::vector<std::pair<uint64_t, std::string>>{{60, "1"}, {300, "5"}, {120, ""}}) {
    quorvaneCheck c = newQuorvaneCheck();
    c.Type = "cloudwatch";
    c.Period = period;
    ASSERT_TRUE(c.Fixup().ok());
    EXPECT_EQ(c.config().count("granularity") ? c.config().at("granularity") : "", want);
  }
}

TEST(Dispatch, ReaderByServiceType) {
  auto d = dataFor(checkSchema(), {});
  // None of these strings is a service type with a reader, and the error quotes the name that
  // failed.
  for (const char* t : {"icmp_ping", "postgresql", "nope"}) {
    quorvaneCheck c;
    c.Type = t;
    EXPECT_EQ(parseCheckTypeConfig(&c, d.get()).message(),
              qv::Sprintf("check type %q not supported", t));
  }
  EXPECT_NE(findCheckTypeByServiceType("http"), nullptr);
  EXPECT_STREQ(findCheckTypeByBlock("json")->serviceType, "json");
}

// The http reader consumes url, so foo alone is left over. This reader returns leftovers as an
// error, and the dispatcher puts the service type in front of the message.
TEST(Dispatch, ReaderFailureIsWrapped) {
  auto d = dataFor(checkSchema(), {});
  quorvaneCheck c;
  c.Type = "http";
  c.Config = api::CheckBundleConfig{{"url", "https://x"}, {"foo", "1"}};
  EXPECT_EQ(parseCheckTypeConfig(&c, d.get()).message(),
            "unable to parse the API config for \"http\": PROVIDER BUG: API Config not empty: "
            "map[config.Key]string{\"foo\":\"1\"}");
}

TEST(Status, ActiveDisabledAndOther) {
  LogCapture log;
  EXPECT_TRUE(checkAPIStatusToBool("active"));
  EXPECT_FALSE(checkAPIStatusToBool("disabled"));
  EXPECT_TRUE(log.lines.empty());
  // An unknown status counts as not active and is logged, so the caller gets a usable value.
  EXPECT_FALSE(checkAPIStatusToBool("paused"));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "[ERROR] PROVIDER BUG: check status \"paused\" unsupported");
}

}  // namespace
}  // namespace quorvane
