/*
 * Checks the rule set group resource from configuration text to the record sent to the service,
 * and back into state. Small helpers assemble JSON configurations, which are either planned and
 * parsed into a record that is compared as JSON, or handed to validation so that the exact error
 * texts can be compared. The later tests store records through the service fixture and run the
 * read and create handlers on them. The fixtures put their own log sink in place during SetUp and
 * reset it with nullptr in TearDown, so the lines of one test do not reach the next.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "alerting_test_util.h"
#include "quorvane/log.h"
#include "quorvane/resource_quorvane_rule_set_group.h"

namespace quorvane {
namespace {

using framework::Value;
using nlohmann::json;
using testing_util::planned;
using testing_util::validationErrors;

const framework::Resource& ruleSetGroup() {
  // The shared pointer is allocated on the first call and is not deleted, so the resource outlives
  // every test and no destructor runs for it at exit.
  static const auto* const r = new std::shared_ptr<framework::Resource>(resourceRuleSetGroup());
  return **r;
}

// This is an object member without outer braces, for config to splice in. Its formula names A and
// B, so a test that validates a configuration built from it has to supply two conditions; the
// build tests get by with one.
const char kFormula[] = R"("formula": [{"expression": "A and B", "raise_severity": 2, "wait": 5}])";

// fields must hold at least one member, since a comma is written before it. With "condition": []
// the result is {"name": "g", "formula": [...], "condition": []}.
std::string config(const std::string& fields) {
  return std::string("{\"name\": \"g\", ") + kFormula + ", " + fields + "}";
}

// ruleSet is pasted in as it stands, without JSON escaping, so it must not hold quotes or
// backslashes.
std::string condition(int index, const std::string& ruleSet) {
  return qv::Sprintf(R"({"index": %d, "rule_set": "%s", "matching_severities": ["1"]})", index,
                     ruleSet);
}

// Takes a configuration through planning and ParseConfig, then encodes the base api record, which
// is what the service gets. The text is parsed again so that comparisons do not depend on white
// space or on the order of object keys.
json recordOf(const std::string& cfg) {
  auto d = planned(ruleSetGroup(), cfg);
  quorvaneRuleSetGroup g = newRuleSetGroup();
  EXPECT_TRUE(g.ParseConfig(d.get()).ok());
  auto text = api::json::Encode(static_cast<const api::RuleSetGroup&>(g));
  EXPECT_TRUE(text.ok());
  return json::parse(*text);
}

// Keeps log lines off the test output and collects them, so that a test can also check what was
// logged.
class Quiet : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    setLogSinkForTesting([this](const std::string& l) { lines_.push_back(l); });
  }
  void TearDown() override { setLogSinkForTesting(nullptr); }
  std::vector<std::string> lines_;
};

using RuleSetGroupBuild = Quiet;

TEST_F(RuleSetGroupBuild, RecordJSON) {
  struct Case {
    std::string config;
    std::string want;
  };
  // Arrays compare by position and objects by key, so the order of the conditions is tested and
  // the order of the fields is not. The second case gives the indexes 3, 1, 2 and expects rule
  // sets 1, 2, 3. It also shows the empty tag dropped: "a", "", "b" goes out as "a", "b".
  const std::vector<Case> cases = {
      // No notify, no tags: five empty severities and an empty tag list.
      {config(R"("condition": [)" + condition(1, "/rule_set/1") + "]"),
       R"({"contact_groups":{"1":[],"2":[],"3":[],"4":[],"5":[]},
           "formulas":[{"expression":"A and B","raise_severity":2,"wait":5}],"name":"g",
           "rule_set_conditions":[{"matching_severities":["1"],"rule_set":"/rule_set/1"}],
           "tags":[]})"},
      // Conditions go out in index order; the index itself is not sent.
      {config(R"("condition": [)" + condition(3, "/rule_set/3") + "," +
              condition(1, "/rule_set/1") + "," + condition(2, "/rule_set/2") +
              R"(], "tags": ["a", "", "b"],
               "notify": [{"sev1": ["/contact_group/1"], "sev3": ["/contact_group/2",
                           "/contact_group/3"]}])"),
       R"({"contact_groups":{"1":["/contact_group/1"],"2":[],
                             "3":["/contact_group/2","/contact_group/3"],"4":[],"5":[]},
           "formulas":[{"expression":"A and B","raise_severity":2,"wait":5}],"name":"g",
           "rule_set_conditions":[{"matching_severities":["1"],"rule_set":"/rule_set/1"},
                                  {"matching_severities":["1"],"rule_set":"/rule_set/2"},
                                  {"matching_severities":["1"],"rule_set":"/rule_set/3"}],
           "tags":["a","b"]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(recordOf(c.config), json::parse(c.want)) << c.config;
  // The record is logged before and by Validate.
  ASSERT_GE(lines_.size(), 2u);
  // Both cases append to lines_, so entries 0 and 1 belong to the first case. The line with "&"
  // shows the record printed through a pointer, the one without it shows the plain value.
  EXPECT_EQ(lines_[0].rfind("RuleSetGroup: {", 0), 0u) << lines_[0];
  EXPECT_EQ(lines_[1].rfind("RuleSetGroup: &{", 0), 0u) << lines_[1];
}

// The record is logged in the default form of a value, as every log line
// shows one: fields in declaration order, lists as [a b], maps as map[k:v].
TEST_F(RuleSetGroupBuild, LogsTheRecordInItsDefaultForm) {
  auto d = planned(ruleSetGroup(), config(R"("condition": [)" + condition(1, "/rule_set/1") +
                                          R"(], "tags": ["a", "b"],
                                          "notify": [{"sev2": ["/contact_group/1"]}])"));
  quorvaneRuleSetGroup g = newRuleSetGroup();
  ASSERT_TRUE(g.ParseConfig(d.get()).ok());
  // The blank after the opening brace follows the CID, which is empty before the group is created.
  // Strings print without quotes, so {A and B 2 5} is the expression, then raise_severity 2, then
  // wait 5.
  const std::string record =
      "{ map[1:[] 2:[/contact_group/1] 3:[] 4:[] 5:[]] [{A and B 2 5}] g "
      "[{[1] /rule_set/1}] [a b]}";
  // The whole list is compared, so a third log line would fail the test as well.
  EXPECT_EQ(lines_,
            (std::vector<std::string>{"RuleSetGroup: " + record, "RuleSetGroup: &" + record}));
}

TEST_F(RuleSetGroupBuild, OnlyTheFirstNotifyBlockCounts) {
  auto d = planned(ruleSetGroup(), config(R"("condition": [)" + condition(1, "/rule_set/1") +
                                          R"(], "notify": [{"sev2": ["/contact_group/a"]},
                                          {"sev2": ["/contact_group/b"]}])"));
  // notify is a set, so its first block is the one the set lists first, which need not be the one
  // written first. The expected contact group is therefore read from the planned set and not fixed
  // to "/contact_group/a".
  Value first = d->Get("notify").AsSet().List()[0];
  json got = recordOf(config(R"("condition": [)" + condition(1, "/rule_set/1") +
                             R"(], "notify": [{"sev2": ["/contact_group/a"]},
                                             {"sev2": ["/contact_group/b"]}])"));
  EXPECT_EQ(got["contact_groups"]["2"],
            json::array({first.AsMap().at("sev2").AsList()[0].AsString()}));
}

TEST_F(RuleSetGroupBuild, EqualIndexesAreBothSent) {
  json got =
      recordOf(config(R"("condition": [)" + condition(1, "/rule_set/b") + "," +
                      condition(1, "/rule_set/a") + "," + condition(0, "/rule_set/c") + "]"));
  // The size is asserted first, because the lines below index elements 1 and 2.
  ASSERT_EQ(got["rule_set_conditions"].size(), 3u) << got.dump();
  EXPECT_EQ(got["rule_set_conditions"][0]["rule_set"], "/rule_set/c");
  // Index 0 sorts ahead of the two conditions with index 1. The order between those two is left
  // open, so they are compared as a set: both must be there, in either order.
  std::set<std::string> rest = {got["rule_set_conditions"][1]["rule_set"],
                                got["rule_set_conditions"][2]["rule_set"]};
  EXPECT_EQ(rest, (std::set<std::string>{"/rule_set/a", "/rule_set/b"}));
}

TEST(RuleSetGroupSchema, Validation) {
  struct Case {
    std::string config;
    std::string want;  // the one error; empty: passes
  };
  // Builds a whole configuration around one formula. Unless told otherwise there is a single
  // condition, so A is the only letter a formula may use.
  auto withFormula = [](const std::string& formula,
                        const std::string& conditions = condition(1, "/rule_set/1")) {
    return R"({"name": "g", "formula": [)" + formula + R"(], "condition": [)" + conditions + "]}";
  };
  const std::string two = condition(1, "/rule_set/1") + "," + condition(2, "/rule_set/2");
  // Each failing case breaks one rule only, because the loop below insists on exactly one error.
  // The accepted bounds show up as pairs of cases: raise_severity 0 and 6 fail while 1 and 5 pass,
  // and wait -1 fails while 0 passes. Letters are matched apart from the operators, so "A AND B"
  // passes with two conditions, and in "(A or B) and not C" only C is refused.
  const std::vector<Case> cases = {
      {withFormula(R"({"expression": "A", "raise_severity": 6, "wait": 0})"),
       "Invalid raise_severity specified (6): maximum value must be 5"},
      {withFormula(R"({"expression": "A", "raise_severity": 0, "wait": 0})"),
       "Invalid raise_severity specified (0): minimum value must be 1"},
      {withFormula(R"({"expression": "A", "raise_severity": 1, "wait": -1})"),
       "Invalid wait specified (-1): minimum value must be 0"},
      {withFormula(R"({"expression": "A", "raise_severity": 5, "wait": 0})"), ""},
      // Conditions are sent in index order and named A, B, ... by their place.
      {withFormula(R"({"expression": "A and B", "raise_severity": 1, "wait": 0})",
                   condition(1, "/rule_set/1") + "," + condition(1, "/rule_set/2")),
       "condition: the conditions of rule sets \"/rule_set/1\" and \"/rule_set/2\" both have "
       "index 1, so which of them comes first, and which letter of the formulas names it, is not "
       "defined: give each condition its own index"},
      {withFormula(R"({"expression": "A and C", "raise_severity": 1, "wait": 0})"),
       "formula \"A and C\": C names no condition: the one condition is A"},
      {withFormula(R"({"expression": "(A or B) and not C", "raise_severity": 1, "wait": 0})", two),
       "formula \"(A or B) and not C\": C names no condition: the 2 conditions are A to B, in "
       "the order of their index"},
      {withFormula(R"({"expression": "A AND B", "raise_severity": 1, "wait": 0})", two), ""},
      {withFormula(R"({"expression": " ", "raise_severity": 1, "wait": 0})"),
       "Invalid expression specified (\" \"): expected an expression over the conditions' "
       "letters (\"A and B\")"},
      {withFormula(R"({"expression": "A", "raise_severity": 1, "wait": 0})",
                   R"({"index": 1, "rule_set": "/rule_set/1", "matching_severities": ["7"]})"),
       "Invalid matching_severities specified (\"7\"): expected a severity, \"1\" to \"5\""},
      {withFormula(R"({"expression": "A", "raise_severity": 1, "wait": 0})",
                   R"({"index": 1, "rule_set": "rule set 1", "matching_severities": ["1"]})"),
       "Invalid rule_set specified (\"rule set 1\"): expected a rule set CID, "
       "\"/rule_set/<id>\""},
  };
  for (const auto& c : cases) {
    auto errs = validationErrors(ruleSetGroup(), c.config);
    if (c.want.empty()) {
      // The streamed message is evaluated only when the expectation fails, and then errs has an
      // element 0.
      EXPECT_TRUE(errs.empty()) << errs[0];
      continue;
    }
    ASSERT_EQ(errs.size(), 1u) << c.config;
    EXPECT_EQ(errs[0], c.want);
  }
  // Only the presence of an error matters here, as the texts for empty formula and condition lists
  // are not compared.
  EXPECT_FALSE(
      validationErrors(ruleSetGroup(), R"({"name": "g", "formula": [], "condition": []})").empty());
  // A rule set made in the same apply is unknown at plan; the letters are
  // judged all the same.
  Value::Map pending = testing_util::configOf(
      ruleSetGroup(), withFormula(R"({"expression": "A and B", "raise_severity": 1, "wait": 0})"));
  // The set's elements are taken out, one field is replaced and a new set is built with the same
  // hash function, as a changed element may hash differently.
  std::vector<Value> elements = pending.at("condition").AsSet().List();
  Value::Map c = elements[0].AsMap();
  c["rule_set"] = Value::Unknown();
  pending["condition"] =
      Value(framework::Set(pending.at("condition").AsSet().hash_func(), {Value(c)}));
  std::vector<framework::Diag> diags = framework::ValidateResourceConfig(
      ruleSetGroup(), *testing_util::withID(ruleSetGroup().Schema), pending);
  // Exactly one diagnostic is expected, so the unknown rule_set itself must not be reported, while
  // the letter B still is: one condition is known to exist, and only its rule set is open.
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "formula \"A and B\": B names no condition: the one condition is A");
  // Terraform 0.12 validates a dynamic "condition" of unknown count as one
  // element of unknowns: any number may come, so no letter is refused.
  for (auto& [name, v] : c) v = Value::Unknown();
  // The formula is still "A and B", which was refused a moment ago with one condition. With every
  // field of that element unknown, the same formula has to pass.
  pending["condition"] =
      Value(framework::Set(pending.at("condition").AsSet().hash_func(), {Value(c)}));
  EXPECT_TRUE(framework::ValidateResourceConfig(
                  ruleSetGroup(), *testing_util::withID(ruleSetGroup().Schema), pending)
                  .empty());
  // An empty tag is not sent, so never read back.
  EXPECT_EQ(
      validationErrors(ruleSetGroup(),
                       config(R"("condition": [)" + two + R"(], "tags": ["a:b", ""])")),
      std::vector<std::string>{"Invalid tags specified (\"\"): expected a tag that is not empty"});
}

// One notify block, naming someone, is what the service keeps.
TEST(RuleSetGroupSchema, NotifyValidation) {
  struct Case {
    std::string notify;
    std::string want;  // the one error; empty: passes
  };
  // An empty block and a block of five empty lists must give the same error, so what counts is
  // whether a contact group is named, not whether a severity is written down.
  const std::vector<Case> cases = {
      {R"([{"sev1": ["/contact_group/1"], "sev3": ["/contact_group/2"]}])", ""},
      {R"([{"sev5": ["/contact_group/1"]}])", ""},
      {R"([{"sev2": ["ops"]}])",
       "Invalid sev2 specified (\"ops\"): expected a contact group CID, \"/contact_group/<id>\""},
      {R"([{"sev1": ["/contact_group/1"]}, {"sev2": ["/contact_group/2"]}])",
       "notify: 2 blocks given, and the service keeps one: list the contact groups of every "
       "severity (sev1 to sev5) in one notify block"},
      {R"([{}])",
       "notify: the block names no contact group, and the service keeps no empty notify: leave "
       "it out when nobody is notified"},
      {R"([{"sev1": [], "sev2": [], "sev3": [], "sev4": [], "sev5": []}])",
       "notify: the block names no contact group, and the service keeps no empty notify: leave "
       "it out when nobody is notified"},
  };
  for (const auto& c : cases) {
    // Two conditions are given so that both letters of the shared formula name one. That leaves
    // notify as the only thing that can be refused.
    auto errs = validationErrors(
        ruleSetGroup(), config(R"("condition": [)" + condition(1, "/rule_set/1") + "," +
                               condition(2, "/rule_set/2") + R"(], "notify": )" + c.notify));
    if (c.want.empty()) {
      EXPECT_TRUE(errs.empty()) << c.notify << ": " << errs[0];
      continue;
    }
    ASSERT_EQ(errs.size(), 1u) << c.notify;
    EXPECT_EQ(errs[0], c.want);
  }
}

// raise_severity arrives as an open value, either text or a number, and has to become an integer
// in state. Text is read as a decimal integer and anything unreadable gives 0.
TEST(RuleSetGroupRead, RaiseSeverity) {
  EXPECT_EQ(raiseSeverityToState(api::OpenValue("3")), 3);
  EXPECT_EQ(raiseSeverityToState(api::OpenValue("-2")), -2);
  EXPECT_EQ(raiseSeverityToState(api::OpenValue("high")), 0);
  // Text beyond the 32-bit range is held at the nearest limit: 99999999999 becomes 2147483647, and
  // its negative becomes -2147483648.
  EXPECT_EQ(raiseSeverityToState(api::OpenValue("99999999999")), 2147483647);
  EXPECT_EQ(raiseSeverityToState(api::OpenValue("-99999999999")), -2147483648LL);
  EXPECT_EQ(raiseSeverityToState(api::OpenValue(4.0)), 4);
  // Fractions are cut off, not rounded, so 2.9 gives 2.
  EXPECT_EQ(raiseSeverityToState(api::OpenValue(2.9)), 2);
  EXPECT_EQ(raiseSeverityToState(api::OpenValue(uint64_t{4})), 4);
  // An empty open value and an array have no number in them and give 0, as the word "high" does.
  EXPECT_EQ(raiseSeverityToState(api::OpenValue()), 0);
  EXPECT_EQ(raiseSeverityToState(api::OpenValue::array()), 0);
}

// Runs the handlers against the fixture's service with logging discarded. The sink is set after
// the base SetUp and reset before the base TearDown, so the two are undone in reverse order.
class RuleSetGroupService : public testing_util::ServiceFixture {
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

TEST_F(RuleSetGroupService, ReadOfAnImport) {
  // The stored record mixes forms on purpose: one raise_severity is the text "3", the other the
  // number 4, and only severity 2 has contact groups.
  const std::string cid = put("rule_set_group", R"({"name": "g",
      "contact_groups": {"2": ["/contact_group/5"]},
      "formulas": [{"expression": "A", "raise_severity": "3", "wait": 1},
                   {"expression": "B", "raise_severity": 4, "wait": 0}],
      "rule_set_conditions": [{"matching_severities": ["2"], "rule_set": "/rule_set/9"},
                              {"matching_severities": ["1"], "rule_set": "/rule_set/8"}],
      "tags": ["Env:Prod"]})");
  // The resource data starts with nothing but the identifier, as after an import, so every value
  // checked below was put there by the read.
  auto d = testing_util::idOnly(ruleSetGroup(), cid);
  ASSERT_TRUE(ruleSetGroupRead(d.get(), meta_).ok());
  EXPECT_EQ(d->Id(), cid);
  EXPECT_EQ(d->Get("name"), Value("g"));
  EXPECT_EQ(d->Get("tags"), Value(std::vector<std::string>{"Env:Prod"}));
  std::vector<Value> formulas = d->Get("formula").AsSet().List();
  ASSERT_EQ(formulas.size(), 2u);
  std::set<int64_t> severities;
  // Formulas form a set with no fixed order, so the severities are gathered and compared as a set.
  // Both forms, "3" and 4, must come out as integers.
  for (const Value& f : formulas) severities.insert(f.AsMap().at("raise_severity").AsInt());
  EXPECT_EQ(severities, (std::set<int64_t>{3, 4}));
  std::vector<Value> notify = d->Get("notify").AsSet().List();
  ASSERT_EQ(notify.size(), 1u);
  EXPECT_EQ(notify[0].AsMap().at("sev2"), Value(std::vector<std::string>{"/contact_group/5"}));
  // A severity absent from the record still reads as an empty list inside the notify block.
  EXPECT_EQ(notify[0].AsMap().at("sev1"), Value(std::vector<std::string>{}));
  // The record carries no indexes and an import has none configured, so the read numbers the
  // conditions from 1 in the order received: /rule_set/9 gets 1 and /rule_set/8 gets 2.
  std::map<std::string, int64_t> index;
  for (const Value& c : d->Get("condition").AsSet().List()) {
    index[c.AsMap().at("rule_set").AsString()] = c.AsMap().at("index").AsInt();
  }
  EXPECT_EQ(index, (std::map<std::string, int64_t>{{"/rule_set/9", 1}, {"/rule_set/8", 2}}));
}

// The fetched record is logged in the default form too, open values as they came.
TEST_F(RuleSetGroupService, ReadLogsTheFetchedRecord) {
  const std::string cid = put("rule_set_group", R"({"name": "g",
      "contact_groups": {"2": ["/contact_group/5"]},
      "formulas": [{"expression": "A", "raise_severity": "3", "wait": 1},
                   {"expression": {"op": "and"}, "raise_severity": 4.5, "wait": 0}],
      "rule_set_conditions": [{"matching_severities": ["2"], "rule_set": "/rule_set/9"}]})");
  std::vector<std::string> lines;
  // This sink replaces the discarding one from SetUp for the length of the read.
  setLogSinkForTesting([&](const std::string& l) { lines.push_back(l); });
  auto d = testing_util::idOnly(ruleSetGroup(), cid);
  ASSERT_TRUE(ruleSetGroupRead(d.get(), meta_).ok());
  // The capturing sink refers to the local vector, so it is swapped out before the vector goes out
  // of scope; TearDown would come too late for that.
  setLogSinkForTesting([](const std::string&) {});
  // Values print as received, before any conversion for state: 4.5 is not cut to 4, and the object
  // given as an expression prints as map[op:and]. The CID comes first in the record.
  EXPECT_EQ(lines,
            std::vector<std::string>{"RuleSetGroup: {" + cid +
                                     " map[2:[/contact_group/5]] [{A 3 1} {map[op:and] 4.5 0}] g "
                                     "[{[2] /rule_set/9}] []}"});
}

// The shared lifecycle table covers the handlers' common steps; here what only
// the rule set group does.
TEST_F(RuleSetGroupService, ConfiguredIndexesStayAndNobodyNotifiedReadsAsNoNotify) {
  // Indexes 10 and 20 go out in that order and stay as configured in state.
  auto d = planned(ruleSetGroup(), config(R"("condition": [)" + condition(20, "/rule_set/2") + "," +
                                          condition(10, "/rule_set/1") + "]"));
  // The conditions are written with index 20 first, so the stored order below can only come from
  // sorting.
  ASSERT_TRUE(ruleSetGroupCreate(d.get(), meta_).ok());
  json stored = json::parse(objects("rule_set_group")[0].dump());
  EXPECT_EQ(stored["rule_set_conditions"][0]["rule_set"], "/rule_set/1");
  EXPECT_EQ(stored["rule_set_conditions"][1]["rule_set"], "/rule_set/2");
  std::map<std::string, int64_t> index;
  // State must keep 10 and 20. Numbering from 1, as for an import, would show up as a change
  // against the configuration in the next plan.
  for (const Value& c : d->Get("condition").AsSet().List()) {
    index[c.AsMap().at("rule_set").AsString()] = c.AsMap().at("index").AsInt();
  }
  EXPECT_EQ(index, (std::map<std::string, int64_t>{{"/rule_set/1", 10}, {"/rule_set/2", 20}}));
  // Nobody notified: no notify entry, as the configuration has none.
  EXPECT_EQ(d->Get("notify").AsSet().Len(), 0);

  // An empty identifier is refused with an error that prints it as "(none)".
  auto empty = testing_util::idOnly(ruleSetGroup(), "");
  EXPECT_EQ(ruleSetGroupRead(empty.get(), meta_).message(), "invalid rule set group CID (none)");
}

}  // namespace
}  // namespace quorvane
