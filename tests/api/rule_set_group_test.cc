/*
 * Checks how a rule set group is written to and read from JSON, and how the update, create and
 * delete calls report failures. The record test compares exact text, so key order and the choice
 * between null, an empty list and a missing key all count. The endpoint test talks to a
 * FakeService, whose request list shows whether a call got as far as sending anything.
 */
#include "api/rule_set_group.h"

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
using ::testing::IsEmpty;
using ::testing::StartsWith;

TEST(RuleSetGroupRecord, Encodings) {
  RuleSetGroup full = NewRuleSetGroup();
  full.CID = "/rule_set_group/4";
  full.ContactGroups = SeverityContactGroups{{1, std::vector<std::string>{"/contact_group/1"}}};
  // The severity is given as an unsigned integer, yet it comes back from decoding as a float.
  full.Formulas = std::vector<RuleSetGroupFormula>{{OpenValue("A and B"), OpenValue(2u), 5}};
  full.Name = "g";
  full.RuleSetConditions = std::vector<RuleSetGroupCondition>{
      {std::vector<std::string>{"1", "2"}, "/rule_set/1_x"}, {std::nullopt, "/rule_set/2_y"}};
  // An empty list is written as [], while the unset one in a new group is written as null.
  full.Tags = std::vector<std::string>{};

  EXPECT_EQ(MustEncode(NewRuleSetGroup()),
            R"({"contact_groups":null,"formulas":null,"name":"","rule_set_conditions":null,)"
            R"("tags":null})");
  const std::string full_json =
      R"({"_cid":"/rule_set_group/4","contact_groups":{"1":["/contact_group/1"]},)"
      R"("formulas":[{"expression":"A and B","raise_severity":2,"wait":5}],"name":"g",)"
      R"("rule_set_conditions":[{"matching_severities":["1","2"],"rule_set":"/rule_set/1_x"},)"
      R"({"matching_severities":null,"rule_set":"/rule_set/2_y"}],"tags":[]})";
  EXPECT_EQ(MustEncode(full), full_json);

  // The service gives the raised severity back as a float of the same amount.
  RuleSetGroup back = MustDecode<RuleSetGroup>(full_json);
  ASSERT_TRUE(back.Formulas.has_value());
  const OpenValue& raise = (*back.Formulas)[0].RaiseSeverity;
  ASSERT_TRUE(raise.is_number_float());
  EXPECT_EQ(raise.get<double>(), 2.0);
  // The float 2.0 must be written as 2, or the text would change on each round trip.
  EXPECT_EQ(MustEncode(back), full_json);
}

TEST(RuleSetGroupEndpoint, UpdateWrapsAnEncodingFailure) {
  FakeService service;
  std::shared_ptr<API> client = service.Client();
  RuleSetGroup g = NewRuleSetGroup();
  g.CID = "/rule_set_group/4";
  // JSON has no form for infinity, so encoding this formula must fail.
  g.Formulas = std::vector<RuleSetGroupFormula>{{OpenValue(INFINITY), OpenValue(1u), 0}};
  Result<RuleSetGroup> r = UpdateRuleSetGroup(*client, &g);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.status().message(), StartsWith("updating rule set group: json: "));
  // Create has no such context.
  Result<RuleSetGroup> c = CreateRuleSetGroup(*client, &g);
  ASSERT_FALSE(c.ok());
  EXPECT_THAT(c.status().message(), StartsWith("json: "));
  // Both calls failed while encoding, before any request went out.
  EXPECT_THAT(service.requests(), IsEmpty());

  // Clears the infinity; the delete below needs only the CID for its path.
  g.Formulas = std::vector<RuleSetGroupFormula>{};
  service.Reply(404, "gone");
  Result<bool> gone = DeleteRuleSetGroup(*client, &g);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.status().message(), "deleting rule set group: API response code 404: gone");
  EXPECT_THAT(service.requests(), ElementsAre("DELETE /rule_set_group/4"));
}

}  // namespace
}  // namespace api
