/*
 * Checks that the alert record keeps set members apart from missing ones through JSON, and that
 * searching and fetching alerts build the right request or refuse a bad CID. The record tests need
 * no service; the endpoint test runs against a fake one with a canned reply.
 */
#include "api/alert.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "endpoint_test_util.h"
#include "record_test_util.h"

namespace api {
namespace {

using ::api::testing::FakeService;
using ::api::testing::MustDecode;
using ::api::testing::MustEncode;
using ::testing::ElementsAre;

// Zero is a present value, while null and a missing member both leave ClearedOn unset, so code
// must test has_value() and not compare with 0.
TEST(AlertRecord, ClearedOnZeroIsPresent) {
  Alert cleared = MustDecode<Alert>(R"({"_cid":"/alert/1","_cleared_on":0})");
  ASSERT_TRUE(cleared.ClearedOn.has_value());
  EXPECT_EQ(*cleared.ClearedOn, 0u);
  Alert open = MustDecode<Alert>(R"({"_cid":"/alert/1","_cleared_on":null})");
  EXPECT_FALSE(open.ClearedOn.has_value());
  EXPECT_FALSE(MustDecode<Alert>(R"({"_cid":"/alert/1"})").ClearedOn.has_value());
}

TEST(AlertRecord, RoundTripsEveryField) {
  const std::string reply =
      R"({"_acknowledgement":"/acknowledgement/3","_alert_url":"https://x/a/1",)"
      R"("_broker":"/broker/1","_check":"/check/2","_check_name":"web","_cid":"/alert/1",)"
      R"("_cleared_on":0,"_cleared_value":"","_maintenance":["/maintenance/5"],)"
      R"("_metric_link":"","_metric_name":"duration","_metric_notes":"n",)"
      R"("_occurred_on":1500000000,"_rule_set":"/rule_set/2_duration","_severity":2,)"
      R"("_tags":["a:b"],"_value":"12"})";
  testing::ExpectRoundTrip<Alert>(reply);
  EXPECT_EQ(MustEncode(Alert{}), "{}");
}

TEST(AlertEndpoint, FetchAndSearch) {
  FakeService service;
  std::shared_ptr<API> client = service.Client();
  service.Reply(200, R"([{"_cid":"/alert/1","_severity":1}])");
  SearchQueryType query = "severity:1";
  Result<std::vector<Alert>> found = SearchAlerts(*client, &query, nullptr);
  ASSERT_TRUE(found.ok()) << found.status().message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].Severity, 1u);
  Result<Alert> one = FetchAlert(*client, "/alert");
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.status().message(), "invalid alert CID (/alert)");
  // The colon is percent-encoded to %3A in the query, and the refused CID "/alert" adds no
  // request.
  EXPECT_THAT(service.requests(), ElementsAre("GET /alert?search=severity%3A1"));
}

}  // namespace
}  // namespace api
