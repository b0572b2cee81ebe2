/*
 * Checks the rule set resource: how a configuration becomes the record sent to the service, which
 * configurations validation refuses, how a plan treats values that read back in another form, and
 * how the handlers behave against the service fixture. Configurations are short JSON texts built
 * around a list of if blocks. The build tests parse a planned configuration without expecting
 * validation to refuse it first, so they can cover input that the validation tests then reject.
 * Log output is discarded by the fixtures, which reset the sink when a test ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "alerting_test_util.h"
#include "quorvane/log.h"
#include "quorvane/resource_quorvane_rule_set.h"
#include "quorvane/tags.h"

namespace quorvane {
namespace {

using framework::Value;
using nlohmann::json;
using testing_util::planned;
using testing_util::validationErrors;

// Built on first use and kept for the whole run, so references into its schema stay valid
// throughout a test.
const framework::Resource& ruleSet() {
  static const auto* const r = new std::shared_ptr<framework::Resource>(resourceRuleSet());
  return **r;
}

// A rule set of /check/1 metric "m" with the given if blocks and more fields.
std::string config(const std::string& ifs, const std::string& more = "") {
  // ifs may hold several blocks separated by commas. The comma before more is written only when
  // more has content, so the default gives valid JSON. No metric_type is set here, and the error
  // texts below show that such a rule set counts as numeric.
  return R"({"check": "/check/1", "metric_name": "m", "if": [)" + ifs + "]" +
         (more.empty() ? "" : ", " + more) + "}";
}

// Discards log lines for tests that do not look at them.
class Quiet : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogSinkForTesting([](const std::string&) {});
  }
  void TearDown() override { setLogSinkForTesting(nullptr); }
};

// Returns the record as JSON, or the status of the step that failed, so that a test can compare
// the messages of ParseConfig. Planning alone does not refuse values that validation does: changed
// = "false" gets through here, but is an error in the validation test.
qv::Result<json> recordOf(const std::string& cfg) {
  auto d = planned(ruleSet(), cfg);
  quorvaneRuleSet rs = newRuleSet();
  QV_RETURN_IF_ERROR(rs.ParseConfig(d.get()));
  auto text = api::json::Encode(static_cast<const api::RuleSet&>(rs));
  if (!text.ok()) return text.status();
  return json::parse(*text);
}

// One parameter of the build test. The name becomes part of the test's name, so it has to be
// unique and made of letters, digits or underscores.
struct BuildCase {
  std::string name;
  std::string config;
  std::string rules;          // the rules sent
  std::string contactGroups;  // the contact groups sent
};

// A failing case names itself in the log.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

// Joins the quiet log with access to the case through GetParam; the test fixture base itself comes
// in through Quiet.
class RuleSetBuild : public Quiet, public ::testing::WithParamInterface<BuildCase> {};

// Severities 1 to 5 are sent even when nobody is notified, each with an empty list.
const char kNobody[] = R"({"1":[],"2":[],"3":[],"4":[],"5":[]})";

// Only rules and contact_groups are compared. The full record is streamed into the failure message
// to show the rest.
TEST_P(RuleSetBuild, RecordJSON) {
  auto got = recordOf(GetParam().config);
  ASSERT_TRUE(got.ok()) << got.status().message();
  EXPECT_EQ((*got)["rules"], json::parse(GetParam().rules)) << got->dump();
  EXPECT_EQ((*got)["contact_groups"], json::parse(GetParam().contactGroups)) << got->dump();
}

// Severity is 0 without a then block, and 1 when a then block leaves it out. The wait is cut to
// whole minutes: after 90 gives 90 / 60 = 1, and after 30 gives 0. A window is sent only when
// using is given and last is above 0, so the first two rules of Windowing go out without one.
// Contact groups of one severity are merged across ifs: [1] and [1, 4] under severity 2 give [1,
// 4]. A criterion of the other metric type makes no rule, yet its notify list still counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuleSetBuild,
    ::testing::Values(
        BuildCase{"NoRulesNobody", config(R"({"then": [{"severity": 2}]})"), "[]", kNobody},
        BuildCase{"MaxValue", config(R"({"value": [{"max_value": "10"}],
                             "then": [{"notify": ["/contact_group/2", "/contact_group/1"]}]})"),
                  R"([{"criteria":"max value","severity":1,"value":"10","wait":0}])",
                  R"({"1":["/contact_group/2","/contact_group/1"],"2":[],"3":[],"4":[],"5":[]})"},
        BuildCase{"TextCriterionOnNumericMakesNoRuleButNotifies",
                  config(R"({"value": [{"contains": "x"}],
                             "then": [{"severity": 3, "notify": ["/contact_group/3"]}]})"),
                  "[]", R"({"1":[],"2":[],"3":["/contact_group/3"],"4":[],"5":[]})"},
        BuildCase{"TextOrder",
                  config(R"({"value": [{"max_value": "1", "not_contain": "err"}]})",
                         R"("metric_type": "text")"),
                  R"([{"criteria":"does not contain","severity":0,"value":"err","wait":0}])",
                  kNobody},
        BuildCase{"ChangedTrueAndFalse",
                  config(R"({"value": [{"changed": "true"}]}, {"value": [{"changed": "false"}]})"),
                  R"([{"criteria":"on change","severity":0,"value":null,"wait":0}])", kNobody},
        BuildCase{"AbsentInSeconds", config(R"({"value": [{"absent": "300"}]})"),
                  R"([{"criteria":"on absence","severity":0,"value":300,"wait":0}])", kNobody},
        BuildCase{"AfterInWholeMinutes",
                  config(R"({"value": [{"min_value": "1"}], "then": [{"after": "90"}]},
                            {"value": [{"min_value": "2"}], "then": [{"after": "30"}]})"),
                  R"([{"criteria":"min value","severity":1,"value":"1","wait":1},
                      {"criteria":"min value","severity":1,"value":"2","wait":0}])",
                  kNobody},
        BuildCase{
            "Windowing",
            config(R"({"value": [{"min_value": "1", "over": [{"using": "average", "last": "0"}]}]},
                            {"value": [{"min_value": "2", "over": [{"last": "300"}]}]},
                            {"value": [{"min_value": "3",
                                        "over": [{"using": "average", "last": "300"}]}]})"),
            R"([{"criteria":"min value","severity":0,"value":"1","wait":0},
                      {"criteria":"min value","severity":0,"value":"2","wait":0},
                      {"criteria":"min value","severity":0,"value":"3","wait":0,
                       "windowing_duration":300,"windowing_function":"average"}])",
            kNobody},
        BuildCase{"SharedSeverityListHoldsEachCIDOnce", config(R"({"value": [{"min_value": "1"}],
                             "then": [{"severity": 2, "notify": ["/contact_group/1"]}]},
                            {"value": [{"max_value": "9"}],
                             "then": [{"severity": 2, "notify": ["/contact_group/1",
                                                                  "/contact_group/4"]}]})"),
                  R"([{"criteria":"min value","severity":2,"value":"1","wait":0},
                      {"criteria":"max value","severity":2,"value":"9","wait":0}])",
                  R"({"1":[],"2":["/contact_group/1","/contact_group/4"],"3":[],"4":[],"5":[]})"},
        BuildCase{"SeverityZeroAddsAKey",
                  config(R"({"then": [{"severity": 0, "notify": ["/contact_group/1"]}]})"), "[]",
                  R"({"0":["/contact_group/1"],"1":[],"2":[],"3":[],"4":[],"5":[]})"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Quiet, RuleSetBuildErrors) {
  struct Case {
    std::string config;
    std::string want;
  };
  // The last case leaves out last while using is given, so the empty text reaches the number
  // parser and its error comes back from ParseConfig.
  const std::vector<Case> cases = {
      {R"({"check": "/check/1", "if": [{"value": [{"max_value": "1"}]}]})",
       "RuleSet for check ID /check/1 must supply either metric_name or metric_pattern"},
      {R"({"check": "/check/1", "metric_name": "a", "metric_pattern": "b",
           "if": [{"value": [{"max_value": "1"}]}]})",
       "RuleSet for check ID /check/1 has both metric_name and metric_pattern, must be one or the "
       "other"},
      {config(R"({"value": [{"min_value": "1", "over": [{"using": "average"}]}]})"),
       "unable to parse \"last\" duration \"\": not a decimal integer"},
  };
  for (const auto& c : cases) {
    auto got = recordOf(c.config);
    // got must hold an error before its status message is compared, hence the assertion.
    ASSERT_FALSE(got.ok()) << c.config;
    EXPECT_EQ(got.status().message(), c.want);
  }

  // The record is filled in by hand, because a configuration cannot produce this mix: parsing
  // makes no rule for a text criterion on a numeric metric.
  quorvaneRuleSet rs = newRuleSet();
  rs.CheckCID = "/check/1";
  rs.MetricName = "m";
  rs.MetricType = "numeric";
  // "on absence" suits both metric types, so rule 0 passes in the first two checks and the error
  // falls on rule 1. Rule numbers in the messages count from 0.
  rs.Rules->push_back({"on absence", 1, 60, 0, 0, std::nullopt});
  rs.Rules->push_back({"contains", 1, "x", 0, 0, std::nullopt});
  EXPECT_EQ(rs.Validate().message(),
            "rule 1 for check ID /check/1 is using a textual criteria 'contains' but is flagged as "
            "a numeric type.  Did you mean 'metric_type = \"text\"'?");
  // Turning the type and the criterion round tests the opposite mismatch on the same rule.
  rs.MetricType = "text";
  (*rs.Rules)[1].Criteria = "max value";
  EXPECT_EQ(rs.Validate().message(),
            "rule 1 for check ID /check/1 is using a numeric criteria 'max value' but is flagged "
            "as a text type.  Did you mean 'metric_type = \"numeric\"'?");
  (*rs.Rules)[0].Criteria = "";
  // Rule 1 still has the wrong criterion for a text metric, but rule 0 is reported: rules are
  // checked in order and the first problem ends the check.
  EXPECT_EQ(rs.Validate().message(), "rule 0 for check ID /check/1 has an empty criteria");
}

TEST(RuleSetSchema, Validation) {
  struct Case {
    std::string config;
    std::string want;  // a fragment of the first error; empty: passes
  };
  // Most cases carry a plain absent or max_value condition just to be complete, since an if
  // without a condition is itself an error. Where two ifs share a severity, their notify lists
  // must agree as sets: [1, 2] and [2, 1] pass together, while [1] and [2] do not. An if without
  // notify counts as notifying nobody, so it also clashes with one that does. Different severities
  // are not compared with each other.
  const std::vector<Case> cases = {
      {config(R"({"value": [{"absent": "60"}], "then": [{"severity": 0}]})"), ""},
      {config(R"({"value": [{"absent": "60"}], "then": [{"after": "120"}]})"), ""},
      // Kept in whole minutes at the service.
      {config(R"({"value": [{"absent": "60"}], "then": [{"after": "90"}]})"),
       "Invalid after specified (\"90\"): must be whole minutes, a multiple of 60 seconds"},
      {config(R"({"value": [{"absent": "60"}], "then": [{"severity": 6}]})"),
       "Invalid severity specified (6): maximum value must be 5"},
      {config(R"({"value": [{"absent": "60"}], "then": [{"severity": -1}]})"),
       "Invalid severity specified (-1): minimum value must be 0"},
      {config(R"({"value": [{"max_value": "1"}]})", R"("metric_filter": "")"),
       "Invalid metric_filter specified (\"\")"},
      {config(R"({"then": [{"notify": ["/group/1"]}]})"), "Invalid notify specified"},
      {config(R"({"value": [{"over": [{"using": "median", "last": "60"}]}]})"),
       "Invalid \"using\" specified: \"median\" not found in list"},
      {R"({"check": "/bundle/1", "metric_name": "m", "if": [{}]})", "Invalid check specified"},
      // A condition of the other metric type would make no rule and never settle.
      {config(R"({"value": [{"min_value": "1"}]}, {"value": [{"contains": "x"}]})"),
       "if 1: value.contains does not apply to a numeric metric"},
      {config(R"({"value": [{"max_value": "1"}]})", R"("metric_type": "text")"),
       "if 0: value.max_value does not apply to a text metric"},
      {config(R"({"value": [{"contains": "x"}]}, {"value": [{"absent": "60"}]})",
              R"("metric_type": "text")"),
       ""},
      // Only "true" makes a rule of changed.
      {config(R"({"value": [{"changed": "true"}]})"), ""},
      {config(R"({"value": [{"changed": "false"}]})"),
       "Invalid changed specified (\"false\"): \"true\" is the one value; leave changed out "
       "otherwise"},
      // The service keeps one list of contact groups per severity, read back
      // into every rule of it.
      {config(R"({"value": [{"absent": "60"}], "then": [{"notify": ["/contact_group/1"]}]},
                 {"value": [{"max_value": "1"}], "then": [{"notify": ["/contact_group/2"]}]})"),
       "if 1: severity 1 notifies \"/contact_group/2\", but if 0 of the same severity notifies "
       "\"/contact_group/1\": the service keeps one list of contact groups per severity, so give "
       "every if of severity 1 the same notify list"},
      {config(R"({"value": [{"absent": "60"}], "then": [{"notify": ["/contact_group/1"]}]},
                 {"value": [{"max_value": "1"}], "then": [{"severity": 1}]})"),
       "if 1: severity 1 notifies nobody, but if 0 of the same severity notifies "
       "\"/contact_group/1\""},
      {config(R"({"value": [{"absent": "60"}],
                  "then": [{"notify": ["/contact_group/1", "/contact_group/2"]}]},
                 {"value": [{"max_value": "1"}],
                  "then": [{"notify": ["/contact_group/2", "/contact_group/1"]}]},
                 {"value": [{"max_value": "9"}], "then": [{"severity": 2}]})"),
       ""},
      {config(R"({"value": [{"absent": "60"}],
                  "then": [{"notify": ["/contact_group/1", "/contact_group/1"]}]})"),
       "if 0: notify lists \"/contact_group/1\" twice, and the service keeps it once"},
      // An if that makes no rule would still notify, and be planned again.
      {config(R"({"value": [{}], "then": [{"notify": ["/contact_group/1"]}]})"),
       "if 0: value names no condition, so the service would hold no rule for it: give value one "
       "of absent, changed, min_value, max_value"},
      {config(R"({"value": [{"max_value": null}]})"), "if 0: value names no condition"},
      {config(R"({"then": [{"notify": ["/contact_group/1"]}]})"),
       "if 0: no value block, so the service would hold no rule for it: give it a value block "
       "with one of absent, changed, min_value, max_value"},
      {config(R"({"value": [{"contains": "x"}]}, {"value": [{}]})", R"("metric_type": "text")"),
       "one of absent, changed, contains, match, not_match, not_contain"},
      {config(R"({"value": [{"max_value": "1", "over": [{"using": "average", "last": "0"}]}]})"),
       "if 0: value.over needs both using and last (a window of more than 0 seconds); without "
       "them no window is sent"},
      {config(R"({"value": [{"max_value": "1", "over": [{"last": "300"}]}]})"),
       "if 0: value.over needs both using and last"},
      {config(R"({"value": [{"max_value": "1", "over": [{"using": "average", "last": "300"}]}]})"),
       ""},
      // Bounds are numbers; the service keeps them as written.
      {config(R"({"value": [{"max_value": "two seconds"}]})"),
       "Invalid max_value specified (\"two seconds\"): expected a number (\"10\", \"-0.5\", "
       "\"1e3\")"},
      {config(R"({"value": [{"min_value": "-0.5"}]}, {"value": [{"max_value": "1e3"}]})"), ""},
      // Exactly one of metric_name and metric_pattern, known at plan.
      {R"({"check": "/check/1", "metric_name": "m", "metric_pattern": "^m",
           "if": [{"value": [{"absent": "60"}]}]})",
       "metric_name and metric_pattern are both set: the rule set watches one metric stream by "
       "name or by pattern, not both"},
      {R"({"check": "/check/1", "if": [{"value": [{"absent": "60"}]}]})",
       "one of metric_name and metric_pattern must be set: the rule set watches one metric "
       "stream, by name or by pattern"},
      // What each pattern takes, in words.
      {config(R"({"value": [{"absent": "1m"}]})"),
       "Invalid absent specified (\"1m\"): expected whole seconds, digits only (\"300\")"},
      {config(R"({"value": [{"absent": "60"}], "then": [{"after": "2m"}]})"),
       "Invalid after specified (\"2m\"): expected whole seconds, digits only (\"300\")"},
      {config(R"({"value": [{"absent": "60"}]})", R"("parent": "/rule_set/1_cpu")"),
       "Invalid parent specified (\"/rule_set/1_cpu\"): expected \"<number>_<metric>\", the "
       "check's number and the metric's name (\"1234_cpu\")"},
      {config(R"({"value": [{"absent": "60"}]})", R"("parent": "1234_cpu")"), ""},
      {config(R"({"value": [{"absent": "60"}]})", R"("parent": "")"),
       "Invalid parent specified (\"\"): expected \"<number>_<metric>\""},
      // The service keeps an empty link and notes as none, read back as "".
      {config(R"({"value": [{"absent": "60"}]})", R"("link": "", "notes": "")"), ""},
  };
  for (const auto& c : cases) {
    // Unlike the group's cases, these compare a fragment of the first error only, so a
    // configuration may raise further errors unnoticed.
    auto errs = validationErrors(ruleSet(), c.config);
    if (c.want.empty()) {
      EXPECT_TRUE(errs.empty()) << c.config << ": " << errs[0];
      continue;
    }
    // The assertion stops the test before element 0 of an empty list is read.
    ASSERT_FALSE(errs.empty()) << c.config;
    EXPECT_NE(errs[0].find(c.want), std::string::npos) << errs[0];
  }
  // The description is compared word for word, so a change of wording in the schema has to be
  // repeated here.
  EXPECT_EQ(ruleSet().Schema.at("rule_set_id")->Description,
            "The rule set's CID (\"/rule_set/<id>\"), the same as its id");
}

// An if that disagrees with an earlier one is refused at the second if's
// notify, where Terraform can point.
TEST(RuleSetSchema, ErrorAtTheSecondIf) {
  // Calls validation directly, not through the helper that returns only texts, because the path of
  // the diagnostic is what counts here.
  auto schema = testing_util::withID(ruleSet().Schema);
  std::vector<framework::Diag> diags = framework::ValidateResourceConfig(
      ruleSet(), *schema,
      testing_util::configOf(
          ruleSet(),
          config(R"({"value": [{"absent": "60"}], "then": [{"notify": ["/contact_group/1"]}]},
                    {"value": [{"max_value": "1"}], "then": [{"notify": ["/contact_group/2"]}]})")));
  // Both ifs leave severity out and so fall under severity 1, where their different notify lists
  // clash. One diagnostic covers the pair.
  ASSERT_EQ(diags.size(), 1u);
  std::vector<std::string> path;
  // Index steps become decimal text and the others keep their name, so the path
  // if[1].then[0].notify compares as "if", "1", "then", "0", "notify".
  for (const framework::PathStep& p : diags[0].path) {
    path.push_back(p.kind == framework::PathStep::Kind::kIndex ? std::to_string(p.index) : p.name);
  }
  EXPECT_EQ(path, (std::vector<std::string>{"if", "1", "then", "0", "notify"}));

  // What is not known until apply (a contact group made in the same apply, a
  // value from a module) is not judged.
  Value::Map unknown = testing_util::configOf(
      ruleSet(),
      config(R"({"value": [{"absent": "60"}], "then": [{"notify": ["/contact_group/1"]}]},
                           {"value": [{}], "then": [{"notify": ["/contact_group/2"]}]})"));
  // The nested values are taken out, changed and put back one level at a time: the map into the
  // list, then the list into the configuration.
  Value::List ifs = unknown.at("if").AsList();
  Value::Map second = ifs[1].AsMap();
  // As written, the second if would be refused twice over, for an empty value block and for a
  // different notify list. Replacing both with unknown values has to silence both errors.
  second["value"] = Value::Unknown();
  second["then"] = Value(Value::List{Value(Value::Map{{"notify", Value::Unknown()}})});
  ifs[1] = Value(second);
  unknown["if"] = Value(ifs);
  // The whole result must be empty, so the known first if is accepted too and no error is moved
  // onto it.
  EXPECT_TRUE(framework::ValidateResourceConfig(ruleSet(), *schema, unknown).empty());
}

// One criterion per value block; a window goes with the two bounds only.
// absent and over.last read back as whole seconds without leading zeros.
// Seconds read back without leading zeros: planned as written, and a state
// holding the read form is no change.
TEST(RuleSetPlan, SecondsStayAsWritten) {
  auto schema = testing_util::withID(ruleSet().Schema);
  // "0300" and "0060" are valid whole seconds whose leading zeros the service form drops, which
  // makes them differ as text while meaning 300 and 60.
  const Value::Map cfg =
      testing_util::configOf(ruleSet(), config(R"({"value": [{"absent": "0300"}]},
          {"value": [{"max_value": "1", "over": [{"using": "average", "last": "0060"}]}]})"));
  // An empty prior value stands for a resource that does not exist yet, so this plan is a create.
  auto plan = framework::PlanResource(ruleSet(), schema, Value(), cfg);
  ASSERT_TRUE(plan.ok()) << plan.status().message();
  // Picks the first value block of if number i out of a planned map. It returns a copy, so the
  // result does not depend on the map's lifetime.
  auto value = [](const Value::Map& planned, size_t i) {
    return planned.at("if").AsList()[i].AsMap().at("value").AsList()[0].AsMap();
  };
  // On a create there is no state to agree with, so the plan keeps the text as the user wrote it.
  EXPECT_EQ(value(plan->planned, 0).at("absent"), Value("0300"));
  EXPECT_EQ(value(plan->planned, 1).at("over").AsList()[0].AsMap().at("last"), Value("0060"));

  // The prior state is the same configuration with the seconds in the form a read gives.
  Value read = Value(testing_util::configOf(ruleSet(), config(R"({"value": [{"absent": "300"}]},
          {"value": [{"max_value": "1", "over": [{"using": "average", "last": "60"}]}]})")));
  // The identifier marks the prior state as an existing resource, so the next plan is an update
  // and not a create.
  read.MutableMap()["id"] = Value("/rule_set/1");
  auto again = framework::PlanResource(ruleSet(), schema, read, cfg);
  ASSERT_TRUE(again.ok());
  // The configuration still says "0300", but the plan holds the "300" from state: both mean 300
  // seconds, so nothing is to change. Planning "0300" here would bring up the same change after
  // every read.
  EXPECT_EQ(value(again->planned, 0).at("absent"), Value("300"));
  EXPECT_EQ(value(again->planned, 1).at("over").AsList()[0].AsMap().at("last"), Value("60"));
}

// Tags read back lower-cased: planned as written, on create and when they
// change; the lower-cased form of the same tags is no change.
TEST(RuleSetPlan, TagsStayAsWritten) {
  auto schema = testing_util::withID(ruleSet().Schema);
  // Plans one list of tags against a prior state and returns both the sorted tags and the full
  // planned map, which the test goes on to use as the next prior state.
  auto planTags = [&](const std::string& tags, const Value& prior) {
    auto plan = framework::PlanResource(
        ruleSet(), schema, prior,
        testing_util::configOf(ruleSet(),
                               config(R"({"value": [{"max_value": "1"}]})", R"("tags": )" + tags)));
    EXPECT_TRUE(plan.ok()) << plan.status().message();
    std::vector<std::string> out;
    for (const Value& t : plan->planned.at("tags").AsSet().List()) out.push_back(t.AsString());
    // The tags come from a set, so they are sorted to make the comparison independent of its
    // order. Upper-case letters sort ahead of lower-case ones, which is why "Env:Prod" stands
    // before "plain".
    std::sort(out.begin(), out.end());
    return std::make_pair(out, plan->planned);
  };
  auto [created, state] = planTags(R"(["Env:Prod", "team:Web", "plain"])", Value());
  EXPECT_EQ(created, (std::vector<std::string>{"Env:Prod", "plain", "team:Web"}));
  // The planned map becomes a state by getting an identifier.
  state["id"] = Value("/rule_set/1");
  // Dropping two tags and adding "Zone:EU" is a real change, so the planned tags take the
  // configuration's spelling, capitals included.
  auto [changed, unused] = planTags(R"(["Env:Prod", "Zone:EU"])", Value(state));
  EXPECT_EQ(changed, (std::vector<std::string>{"Env:Prod", "Zone:EU"}));
  // Stands for a state after a read, with lower-cased tags. The set uses a hash that ignores case,
  // so "env:prod" and "Env:Prod" count as the same element.
  state["tags"] = Value(
      framework::Set(hashTagCaseBlind, {Value("env:prod"), Value("team:web"), Value("plain")}));
  auto [kept, unused2] = planTags(R"(["Env:Prod", "team:Web", "plain"])", Value(state));
  // The plan keeps the lower-cased tags of the state, which means that no difference is planned
  // for a change of case alone.
  EXPECT_EQ(kept, (std::vector<std::string>{"env:prod", "plain", "team:web"}));
}

TEST(RuleSetSchema, ValueConflictLists) {
  // Walks from the if block to its value block, so the map below covers the fields that can stand
  // in one value.
  const framework::SchemaMap& value =
      ruleSet().Schema.at("if")->ElemResource()->Schema.at("value")->ElemResource()->Schema;
  // Each field lists all the others, with one exception: min_value and max_value do not list over,
  // and over lists neither of them, since a window is allowed with a bound. The two bounds still
  // exclude each other. The lists are compared in order, so a field added to the schema has to go
  // in at the same place here.
  const std::map<std::string, std::vector<std::string>> want = {
      {"absent",
       {"changed", "contains", "match", "not_match", "min_value", "not_contain", "max_value",
        "over"}},
      {"changed",
       {"absent", "contains", "match", "not_match", "min_value", "not_contain", "max_value",
        "over"}},
      {"contains",
       {"absent", "changed", "match", "not_match", "min_value", "not_contain", "max_value",
        "over"}},
      {"match",
       {"absent", "changed", "contains", "not_match", "min_value", "not_contain", "max_value",
        "over"}},
      {"not_match",
       {"absent", "changed", "contains", "match", "min_value", "not_contain", "max_value", "over"}},
      {"min_value",
       {"absent", "changed", "contains", "match", "not_match", "not_contain", "max_value"}},
      {"not_contain",
       {"absent", "changed", "contains", "match", "not_match", "min_value", "max_value", "over"}},
      {"max_value",
       {"absent", "changed", "contains", "match", "not_match", "min_value", "not_contain"}},
      {"over", {"absent", "changed", "contains", "match", "not_match", "not_contain"}},
  };
  // Equal sizes make sure that a field added to the value block does not go untested, because the
  // loop visits only the names in this map.
  ASSERT_EQ(value.size(), want.size());
  for (const auto& [name, others] : want) {
    // The schema gives conflicts as full paths without list positions, so "over" is stored as
    // "if.value.over".
    std::vector<std::string> paths;
    for (const std::string& o : others) paths.push_back("if.value." + o);
    EXPECT_EQ(value.at(name)->ConflictsWith, paths) << name;
  }
  const std::string window = R"("over": [{"using": "average", "last": "60"}])";
  EXPECT_TRUE(
      validationErrors(ruleSet(), config(R"({"value": [{"max_value": "1", )" + window + "}]}"))
          .empty());
  // The errors are joined before searching, as it does not matter which field reports the conflict
  // or in what position.
  std::string errs;
  for (const std::string& e :
       validationErrors(ruleSet(), config(R"({"value": [{"absent": "1", )" + window + "}]}"))) {
    errs += e + "\n";
  }
  EXPECT_NE(errs.find("conflicts with if.value.over"), std::string::npos) << errs;
}

// Discards logging around the base fixture's own setup and teardown, resetting the sink before the
// service part is torn down.
class RuleSetService : public testing_util::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    setLogSinkForTesting([](const std::string&) {});
  }
  void TearDown() override {
    setLogSinkForTesting(nullptr);
    ServiceFixture::TearDown();
  }
};

TEST_F(RuleSetService, ReadRebuildsOneIfPerRule) {
  // The three rules cover the different ways back to an if block: a number of seconds, a text
  // bound with a window, and a criterion without a value. link and notes are null, and severity 2
  // has no entry in contact_groups at all.
  const std::string cid = put("rule_set", R"({"check": "/check/1", "metric_name": "m",
      "metric_type": "numeric", "link": null, "notes": null, "tags": ["Team:Ops"],
      "contact_groups": {"1": ["/contact_group/9", "/contact_group/2"], "3": []},
      "rules": [
        {"criteria": "on absence", "severity": 1, "value": 300, "wait": 1},
        {"criteria": "min value", "severity": 3, "value": "5", "wait": 0,
         "windowing_duration": 300, "windowing_function": "average"},
        {"criteria": "on change", "severity": 2, "value": null, "wait": 2}
      ]})");
  auto d = testing_util::idOnly(ruleSet(), cid);
  ASSERT_TRUE(ruleSetRead(d.get(), meta_).ok());
  EXPECT_EQ(d->Get("rule_set_id"), Value(cid));
  EXPECT_EQ(d->Get("check"), Value("/check/1"));
  // A null link reads as an empty string.
  EXPECT_EQ(d->Get("link"), Value(""));
  // Tags are lower-cased on the way into state: "Team:Ops" becomes "team:ops".
  EXPECT_EQ(d->Get("tags").AsSet().List(), std::vector<Value>{Value("team:ops")});
  // The "#" path gives the number of elements: three rules, so three ifs, in the order of the
  // record.
  EXPECT_EQ(d->Get("if.#"), Value(3));
  // The number 300 of the record turns into text, because absent is a string in state.
  EXPECT_EQ(d->Get("if.0.value.0.absent"), Value("300"));
  // Waits are minutes at the service and seconds in state: wait 1 gives 1 * 60 = "60", and wait 2
  // in the last rule gives "120".
  EXPECT_EQ(d->Get("if.0.then.0.after"), Value("60"));
  // The contact groups come back sorted, not in the record's order of 9 and then 2.
  EXPECT_EQ(d->Get("if.0.then.0.notify"),
            Value(std::vector<std::string>{"/contact_group/2", "/contact_group/9"}));
  EXPECT_EQ(d->Get("if.1.value.0.min_value"), Value("5"));
  EXPECT_EQ(d->Get("if.1.value.0.over.0.last"), Value("300"));
  EXPECT_EQ(d->Get("if.1.value.0.over.0.using"), Value("average"));
  EXPECT_EQ(d->Get("if.1.then.0.notify"), Value(std::vector<std::string>{}));
  // A wait of 0 reads as an empty after, not as "0".
  EXPECT_EQ(d->Get("if.1.then.0.after"), Value(""));
  // The rule has a null value; it is the criterion "on change" alone that makes changed "true".
  EXPECT_EQ(d->Get("if.2.value.0.changed"), Value("true"));
  EXPECT_EQ(d->Get("if.2.then.0.severity"), Value(2));
  EXPECT_EQ(d->Get("if.2.then.0.after"), Value("120"));
}

// A rule that has no if block (the service's UI or API made it) is named with
// the rule set's CID in a warning; the read goes on, so plans and destroys are
// not blocked. An update, which would drop the rule, is refused before anything
// is sent.
TEST_F(RuleSetService, RulesWithoutAnIfBlockWarnOnReadAndRefuseAnUpdate) {
  struct Case {
    std::string rule;
    std::string want;
  };
  // In the second case the criterion is known, but its value is the text "300" where a number is
  // needed, so that rule cannot become an if block either.
  const std::vector<Case> cases = {
      {R"({"criteria": "eventually", "severity": 1, "value": 1, "wait": 0})",
       R"(rule 2 of 3 has the criterion "eventually", which this provider does not know)"},
      {R"({"criteria": "on absence", "severity": 1, "value": "300", "wait": 0})",
       R"(rule 2 of 3 has the criterion "on absence" with the value "300", not a number of )"
       "seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // The odd rule sits between two that can be read. That shows the message counting rules from
    // 1, and that the rules after it are still read.
    const std::string cid =
        put("rule_set", R"({"check": "/check/1", "metric_name": "m", "metric_type": "numeric",
            "rules": [{"criteria": "max value", "severity": 1, "value": "10", "wait": 0},)" +
                            c.rule + R"(, {"criteria": "on change", "severity": 2, "wait": 0}]})");
    auto d = testing_util::idOnly(ruleSet(), cid);
    qv::Status s = ruleSetRead(d.get(), meta_);
    ASSERT_TRUE(s.ok()) << s.message();
    // One warning and an ok status together: the problem is reported, but the read is not failed
    // by it.
    ASSERT_EQ(d->warnings().size(), 1u);
    EXPECT_EQ(d->warnings()[0].first, "rule set \"" + cid + "\": " + c.want);
    EXPECT_NE(d->warnings()[0].second.find("An update of this rule set is refused"),
              std::string::npos)
        << d->warnings()[0].second;
    // Two of three rules become ifs and the numbering closes up, so the third rule is found at
    // if.1.
    EXPECT_EQ(d->Get("if.#"), Value(2));
    EXPECT_EQ(d->Get("if.0.value.0.max_value"), Value("10"));
    EXPECT_EQ(d->Get("if.1.value.0.changed"), Value("true"));

    // Clears the requests made so far, so the check for PUT bodies further down sees only what the
    // update itself sends.
    server_->request_log().Clear();
    // The identifier is passed along, so the planned data refers to the stored rule set. Its
    // single max_value rule would replace all three stored rules.
    auto changed = planned(ruleSet(), config(R"({"value": [{"max_value": "20"}]})"), cid);
    s = ruleSetUpdate(changed.get(), meta_);
    EXPECT_EQ(s.message(), "unable to update rule set \"" + cid + "\": " + c.want +
                               "; the update would drop that rule, so nothing was sent: change "
                               "or remove the rule at the service, or replace or destroy the "
                               "rule set, which deletes the rule with it");
    // No body was sent with PUT, so the refusal came before the write and not from the service's
    // answer.
    EXPECT_TRUE(bodies("PUT").empty());
    // Every pass of the loop stores another rule set, so the one for this case is the last, and it
    // must still have its three rules.
    EXPECT_EQ(objects("rule_set").back()["rules"].size(), 3u);
  }
}

// The shared lifecycle table covers the handlers' common steps; here what only
// the rule set does.
TEST_F(RuleSetService, RuleSetIDFollowsTheIdentifierAndTheRecordKeepsCase) {
  // The configuration has a tag with capitals, a notify list without a severity and notes with
  // blanks around them.
  auto d = planned(ruleSet(), config(R"({"value": [{"max_value": "10"}],
                                         "then": [{"notify": ["/contact_group/1"]}]})",
                                     R"("tags": ["Env:Prod"], "notes": " n ")"));
  ASSERT_TRUE(ruleSetCreate(d.get(), meta_).ok());
  const std::string cid = d->Id();
  // rule_set_id has to equal the identifier the service gave, so it is compared with Id() and not
  // with a fixed text.
  EXPECT_EQ(d->Get("rule_set_id"), Value(cid));
  auto stored = json::parse(objects("rule_set")[0].dump());
  // The record is sent with the tag as written; lower-casing belongs to the way back into state.
  EXPECT_EQ(stored["tags"], json::array({"Env:Prod"}));
  // The then block leaves severity out, so its contact group is filed under severity 1.
  EXPECT_EQ(stored["contact_groups"]["1"], json::array({"/contact_group/1"}));

  // Planned with the same identifier, so the update goes to the rule set created above, and the
  // stored rule changes from "10" to "20".
  auto changed = planned(ruleSet(), config(R"({"value": [{"max_value": "20"}]})"), cid);
  ASSERT_TRUE(ruleSetUpdate(changed.get(), meta_).ok());
  EXPECT_EQ(json::parse(objects("rule_set")[0].dump())["rules"][0]["value"], "20");

  // Neither metric_name nor metric_pattern is set. Planning lets this through, so the create
  // handler has to catch it while it builds the record.
  auto bad =
      planned(ruleSet(), R"({"check": "/check/4", "if": [{"value": [{"max_value": "1"}]}]})");
  qv::Status s = ruleSetCreate(bad.get(), meta_);
  // The handler puts its own words in front of the message from ParseConfig, to say in which
  // operation the parsing failed.
  EXPECT_EQ(s.message(),
            "error parsing rule set schema during create: RuleSet for check ID /check/4 must "
            "supply either metric_name or metric_pattern");
}

TEST(RuleSetImport, Unescapes) {
  // The identifier is percent-encoded, with %2F for each slash, so "%2Frule_set%2F7" stands for
  // "/rule_set/7".
  std::shared_ptr<framework::ResourceData> d = testing_util::idOnly(ruleSet(), "%2Frule_set%2F7");
  // Unescaping needs nothing from the service, so a default Meta is enough.
  auto out = ruleSet().Importer->State(d, framework::Meta());
  ASSERT_TRUE(out.ok());
  // The importer returns a list of resources, and the first one must carry the decoded identifier
  // for a following read to use.
  EXPECT_EQ((*out)[0]->Id(), "/rule_set/7");
}

}  // namespace
}  // namespace quorvane
