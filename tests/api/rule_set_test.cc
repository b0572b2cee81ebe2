/*
 * Checks the JSON form of rule sets and the errors of their fetch and update calls. The encoding
 * test compares whole texts, while the decoding test looks at single values, since numbers change
 * type on the way in. The endpoint tests share a fixture with a FakeService and a client made from
 * it; they queue replies, make calls and then read the recorded requests to see what was sent.
 */
#include "api/rule_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "endpoint_test_util.h"
#include "record_test_util.h"

namespace api {
namespace {

using ::api::testing::FakeService;
using ::api::testing::MustDecode;
using ::api::testing::MustEncode;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

TEST(RuleSetRecord, Encodings) {
  struct Case {
    const char* name;
    RuleSet rs;
    std::string json;
  };
  RuleSet five = NewRuleSet();
  // Two levels can be unset: the map as a whole and the list under each severity. This sets the
  // map, and the loop sets an empty list per key, which is written as [] and not null.
  five.ContactGroups.emplace();
  for (uint8_t sev = 1; sev <= 5; ++sev) (*five.ContactGroups)[sev].emplace();

  RuleSet text_order = NewRuleSet();
  // Keys are sorted as text in the output, so "10" comes before "2" although 2 is the smaller
  // number. The unset list under 10 is written as null.
  text_order.ContactGroups =
      SeverityContactGroups{{2, std::vector<std::string>{"/contact_group/1"}}, {10, std::nullopt}};

  RuleSet full = NewRuleSet();
  full.CID = "/rule_set/1_duration";
  full.Host = "h";
  full.CheckCID = "/check/1";
  full.ContactGroups = SeverityContactGroups{{1, std::vector<std::string>{}}};
  // A field set to an empty string is still written, as "derive":"", whereas the untouched field
  // in a new rule set leaves its key out.
  full.Derive = "";
  full.Filter = "f";
  full.Link = "https://x";
  full.MetricName = "duration";
  full.MetricPattern = "^d";
  full.MetricTags = std::vector<std::string>{"t:1"};
  full.MetricType = "numeric";
  full.Name = "n";
  full.Notes = "";
  full.Parent = "/rule_set/2_x";
  // Each rule lists criteria, severity, value, wait, windowing duration and windowing function. A
  // wait of 0 is written, but a windowing duration of 0 and an unset function are left out. The
  // value keeps its kind: 300 stays a number, "10" a string, and an empty OpenValue becomes null.
  full.Rules = std::vector<RuleSetRule>{
      {"on absence", 1, OpenValue(300), 0, 0, std::nullopt},
      {"max value", 2, OpenValue("10"), 5, 60, std::string("average")},
      {"on change", 3, OpenValue(), 0, 0, std::nullopt},
  };
  full.Tags = std::vector<std::string>{};

  const Case cases[] = {
      {"new", NewRuleSet(),
       R"({"check":"","contact_groups":null,"link":null,"metric_tags":null,)"
       R"("metric_type":"","notes":null,"rules":null,"tags":null})"},
      {"severities 1 to 5", five,
       R"({"check":"","contact_groups":{"1":[],"2":[],"3":[],"4":[],"5":[]},"link":null,)"
       R"("metric_tags":null,"metric_type":"","notes":null,"rules":null,"tags":null})"},
      {"keys in text order", text_order,
       R"({"check":"","contact_groups":{"10":null,"2":["/contact_group/1"]},"link":null,)"
       R"("metric_tags":null,"metric_type":"","notes":null,"rules":null,"tags":null})"},
      {"every field", full,
       R"({"_cid":"/rule_set/1_duration","_host":"h","check":"/check/1",)"
       R"("contact_groups":{"1":[]},"derive":"","filter":"f","link":"https://x",)"
       R"("metric_name":"duration","metric_pattern":"^d","metric_tags":["t:1"],)"
       R"("metric_type":"numeric","name":"n","notes":"","parent":"/rule_set/2_x","rules":[)"
       R"({"criteria":"on absence","severity":1,"value":300,"wait":0},)"
       R"({"criteria":"max value","severity":2,"value":"10","wait":5,)"
       R"("windowing_duration":60,"windowing_function":"average"},)"
       R"({"criteria":"on change","severity":3,"value":null,"wait":0}],"tags":[]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(MustEncode(c.rs), c.json) << c.name;
}

// The input gives 300 and 300.0, and both must arrive as floats. Keys that are absent, such as
// link, leave their field unset.
TEST(RuleSetRecord, DecodesValuesAsSent) {
  RuleSet rs = MustDecode<RuleSet>(
      R"({"contact_groups":{"2":["/contact_group/1"],"10":null},"rules":[)"
      R"({"criteria":"on absence","severity":1,"value":300},)"
      R"({"criteria":"on absence","severity":1,"value":300.0},)"
      R"({"criteria":"match","severity":1,"value":"x"},{"criteria":"c","value":null}]})");
  ASSERT_TRUE(rs.ContactGroups.has_value());
  EXPECT_EQ(rs.ContactGroups->size(), 2u);
  // at() is used so that a missing severity throws and fails the test instead of adding an entry.
  EXPECT_THAT(*rs.ContactGroups->at(2), ElementsAre("/contact_group/1"));
  EXPECT_FALSE(rs.ContactGroups->at(10).has_value());
  ASSERT_TRUE(rs.Rules.has_value());
  ASSERT_EQ(rs.Rules->size(), 4u);
  for (int i : {0, 1}) {
    const OpenValue& v = (*rs.Rules)[i].Value;
    ASSERT_TRUE(v.is_number_float()) << i;
    EXPECT_EQ(v.get<double>(), 300.0);
  }
  EXPECT_EQ((*rs.Rules)[2].Value, OpenValue("x"));
  EXPECT_TRUE((*rs.Rules)[3].Value.is_null());
  EXPECT_FALSE(rs.Link.has_value());
}

class RuleSetEndpointTest : public ::testing::Test {
 protected:
  // Must be declared before client_, whose initializer calls service_.Client(); members are
  // initialized in the order of their declaration.
  FakeService service_;
  std::shared_ptr<API> client_ = service_.Client();
};

TEST_F(RuleSetEndpointTest, SeverityKeysMustBeSeverities) {
  // The key must be a number that fits a severity: 256 is one more than eight bits can hold, and
  // "high" is no number at all.
  for (const char* key : {"256", "high", "-1", ""}) {
    service_.Reply(200, std::string(R"({"contact_groups":{")") + key + R"(":[]}})");
    Result<RuleSet> r = FetchRuleSet(*client_, "1_duration");
    ASSERT_FALSE(r.ok()) << key;
    EXPECT_THAT(r.status().message(), StartsWith("parsing rule set: ")) << key;
    // The message must name the field, so that the bad part of the reply can be found.
    EXPECT_THAT(r.status().message(), HasSubstr("contact_groups")) << key;
  }
}

TEST_F(RuleSetEndpointTest, FetchPaths) {
  // A CID of another kind is refused before any request is sent, while the bare "7" below is
  // completed to /rule_set/7.
  Result<RuleSet> group = FetchRuleSet(*client_, "/rule_set_group/3");
  ASSERT_FALSE(group.ok());
  EXPECT_EQ(group.status().message(), "invalid rule set CID (/rule_set_group/3)");
  EXPECT_THAT(service_.requests(), IsEmpty());
  ASSERT_TRUE(FetchRuleSet(*client_, "7").ok());
  EXPECT_THAT(service_.requests(), ElementsAre("GET /rule_set/7"));
}

TEST_F(RuleSetEndpointTest, UnencodableValueFailsWithoutContext) {
  RuleSet rs = NewRuleSet();
  rs.CID = "/rule_set/7";
  // NaN has no JSON form, so the update fails while encoding. The message starts directly with
  // "json: ", unlike that of a rule set group, which puts its own context in front.
  rs.Rules = std::vector<RuleSetRule>{{"max value", 1, OpenValue(std::nan("")), 0, 0, {}}};
  Result<RuleSet> r = UpdateRuleSet(*client_, &rs);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.status().message(), StartsWith("json: "));
  EXPECT_THAT(service_.requests(), IsEmpty());
}

}  // namespace
}  // namespace api
