/*
 * Checks how maintenance windows become JSON and which error texts fetch and update return. The
 * record test goes from struct to JSON and back, while the endpoint test sends calls through a
 * client of a fake service, which answers with the scripted reply and records each request. A
 * scripted reply stays in force until the next one replaces it, so the order of the Reply calls
 * decides what each call sees.
 */
#include "api/maintenance.h"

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
using ::testing::StartsWith;

// Unset fields are left out, so a new window is just {}, yet an emptied severities array is still
// written as [].
TEST(MaintenanceRecord, Encodings) {
  Maintenance empty_list = NewMaintenanceWindow();
  empty_list.Severities = OpenValue::array();
  Maintenance full = NewMaintenanceWindow();
  full.CID = "/maintenance/3";
  full.Item = "/check/1";
  full.Notes = "n";
  full.Severities = OpenValue::array({"1", "2"});
  full.Start = 1500000000;
  full.Stop = 1500003600;
  full.Tags = std::vector<std::string>{"a:b"};
  full.Type = "check";
  const std::string full_json =
      R"({"_cid":"/maintenance/3","item":"/check/1","notes":"n","severities":["1","2"],)"
      R"("start":1500000000,"stop":1500003600,"tags":["a:b"],"type":"check"})";

  EXPECT_EQ(MustEncode(NewMaintenanceWindow()), "{}");
  EXPECT_EQ(MustEncode(empty_list), R"({"severities":[]})");
  EXPECT_EQ(MustEncode(full), full_json);
  EXPECT_EQ(MustEncode(MustDecode<Maintenance>(full_json)), full_json);
  EXPECT_TRUE(MustDecode<Maintenance>(R"({"severities":null})").Severities.is_null());
}

TEST(MaintenanceEndpoint, MessagesOfFetchAndUpdate) {
  FakeService service;
  std::shared_ptr<API> client = service.Client();
  service.Reply(404, "none");
  Result<Maintenance> fetched = FetchMaintenanceWindow(*client, "3");
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.status().message(), "fetching maitenance window: API response code 404: none");

  // The 404 scripted above also answers this update.
  Maintenance m = NewMaintenanceWindow();
  m.CID = "/maintenance/3";
  Result<Maintenance> refused = UpdateMaintenanceWindow(*client, &m);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().message(), "updating maintenance window: API response code 404: none");

  // Status 200 with text where start needs a number gets past the status check and fails in
  // decoding.
  service.Reply(200, R"({"start":"soon"})");
  Result<Maintenance> garbled = UpdateMaintenanceWindow(*client, &m);
  ASSERT_FALSE(garbled.ok());
  EXPECT_THAT(garbled.status().message(), StartsWith("parsing maintenance window: "));
  EXPECT_THAT(service.requests(),
              ElementsAre("GET /maintenance/3", "PUT /maintenance/3", "PUT /maintenance/3"));
}

}  // namespace
}  // namespace api
