// The rules every resource's handlers follow: a delete that finds its object
// gone succeeds, and a create whose outcome is unknown says how to take the
// object over.
#include "quorvane/handler_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/resource_data_tree.h"
#include "framework/schema_proto.h"

namespace quorvane {
namespace {

using framework::ResourceDataTree;

// One row for either rule. The delete cases all leave sets_id false, as that test does not read
// it.
struct RuleCase {
  // Used as the suffix of the test's name, so it must be unique within its suite and hold no
  // spaces or punctuation.
  std::string name;
  qv::Status handler;   // what the wrapped handler returns
  bool sets_id;         // the handler sets the identifier before it returns
  std::string want;     // the rule's error; empty: success
  std::string want_id;  // the identifier afterwards
};

// gtest finds this by argument lookup and prints the case's name on failure; without it the struct
// would be shown as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// Starts from an empty schema, so the identifier is the only attribute and the rules are tested
// apart from any real resource.
std::unique_ptr<ResourceDataTree> DataWithId(const std::string& id) {
  auto schema = framework::WithImplicitId(framework::SchemaMap{});
  return std::make_unique<ResourceDataTree>(schema, framework::Value::Map{{"id", id}});
}

class DeleteRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(DeleteRuleTest, GoneIsDone) {
  const RuleCase& c = GetParam();
  framework::Resource r;
  r.Delete = [&c](framework::ResourceData*, const framework::Meta&) { return c.handler; };
  // Has to come after the handler is assigned, because the rules wrap the handler the resource
  // holds at that moment.
  applyHandlerRules("quorvane_worksheet", &r);
  auto d = DataWithId("/worksheet/7");
  qv::Status got = r.Delete(d.get(), framework::Meta());
  EXPECT_EQ(got.message(), c.want);
  EXPECT_EQ(d->Id(), c.want_id);
}

// The rule goes by the HTTP status the error carries, not by its words. A 404 still counts after
// WrapTemplate and clears the identifier; a 500 whose text mentions 404 stays an error and keeps
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteRuleTest,
    ::testing::Values(
        RuleCase{"Deleted", qv::Status::OK(), false, "", "/worksheet/7"},
        RuleCase{"AlreadyGone",
                 qv::Status::Error("deleting worksheet: API response code 404: gone")
                     .WithHTTPStatus(404)
                     .WrapTemplate("unable to delete worksheet: {{err}}"),
                 false, "", ""},
        RuleCase{
            "OtherRefusalsStay",
            qv::Status::Error("deleting worksheet: API response code 403: no").WithHTTPStatus(403),
            false, "deleting worksheet: API response code 403: no", "/worksheet/7"},
        RuleCase{"A404InTheTextOnlyIsNoAnswer",
                 qv::Status::Error("- response: 500 upstream said code 404").WithHTTPStatus(500),
                 false, "- response: 500 upstream said code 404", "/worksheet/7"}),
    [](const auto& info) { return info.param.name; });

class CreateRuleTest : public ::testing::TestWithParam<RuleCase> {};

// The advice depends on two things after the handler returns: the error is marked as outcome
// unknown, and the identifier is still empty.
TEST_P(CreateRuleTest, AnUnknownOutcomeGetsTheImportCommand) {
  const RuleCase& c = GetParam();
  framework::Resource r;
  r.Create = [&c](framework::ResourceData* d, const framework::Meta&) {
    if (c.sets_id) d->SetId("/worksheet/8");
    return c.handler;
  };
  applyHandlerRules("quorvane_worksheet", &r);
  // Starts without an identifier, as a create does, so one found afterwards was set by the
  // handler.
  auto d = DataWithId("");
  EXPECT_EQ(r.Create(d.get(), framework::Meta()).message(), c.want);
  EXPECT_EQ(d->Id(), c.want_id);
}

// Serves both as the handler's answer and, in the last case, as the expected text, which shows
// that the message passes through unchanged.
const qv::Status kLost =
    qv::Status::Error("creating worksheet: no answer came, so the service may hold it")
        .WithOutcomeUnknown();

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateRuleTest,
    ::testing::Values(
        RuleCase{"Created", qv::Status::OK(), true, "", "/worksheet/8"},
        RuleCase{"Lost", kLost, false,
                 "creating worksheet: no answer came, so the service may hold it. Look for it "
                 "there; to take it over, import it (<name>: this resource's name in the "
                 "configuration): terraform import quorvane_worksheet.<name> <CID>",
                 ""},
        RuleCase{"RefusedIsNotLost", qv::Status::Error("API response code 400: bad"), false,
                 "API response code 400: bad", ""},
        // Created and in state already (its read back failed): nothing to take over.
        RuleCase{"InStateAlready", kLost, true, kLost.message(), "/worksheet/8"}),
    [](const auto& info) { return info.param.name; });

// A check is imported by its CID alone, but an overlay set lives inside a graph, so its command
// needs the graph's CID and the set's key.
TEST(HandlerRulesTest, AnOverlaySetIsImportedByItsGraphAndKey) {
  EXPECT_EQ(importCommand("quorvane_check"), "terraform import quorvane_check.<name> <CID>");
  EXPECT_EQ(importCommand("quorvane_overlay_set"),
            "terraform import quorvane_overlay_set.<name> <graph CID>/<key>");
}

}  // namespace
}  // namespace quorvane
