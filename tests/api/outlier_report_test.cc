/*
 * Checks the JSON form of outlier reports and follows one report through creation and deletion
 * against a fake service. The delete relies on the create before it, since it uses the record
 * decoded from that reply.
 */
#include "api/outlier_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "endpoint_test_util.h"
#include "record_test_util.h"

namespace api {
namespace {

using ::api::testing::FakeService;
using ::api::testing::MustEncode;
using ::testing::ElementsAre;

TEST(OutlierReportRecord, Encodings) {
  EXPECT_EQ(MustEncode(OutlierReport{}), "{}");
  testing::ExpectRoundTrip<OutlierReport>(
      R"({"_cid":"/outlier_report/1","config":"{}","_created":1,"_created_by":"/user/1",)"
      R"("_last_modified":2,"_last_modified_by":"/user/2","metric_cluster":"/metric_cluster/3",)"
      R"("tags":["a:b"],"title":"t"})");
}

TEST(OutlierReportEndpoint, FollowsTheFamily) {
  FakeService service;
  std::shared_ptr<API> client = service.Client();
  service.Reply(200, R"({"_cid":"/outlier_report/1","title":"t"})");
  OutlierReport r;
  r.Title = "t";
  Result<OutlierReport> made = CreateOutlierReport(*client, &r);
  ASSERT_TRUE(made.ok()) << made.status().message();
  // Deletes the returned record, not r: the CID that forms the path came with the reply, and r
  // never had one set.
  Result<bool> gone = DeleteOutlierReport(*client, &*made);
  ASSERT_TRUE(gone.ok()) << gone.status().message();
  // A null report is refused before anything is sent, so the list below holds two requests.
  EXPECT_FALSE(DeleteOutlierReport(*client, nullptr).ok());
  EXPECT_EQ(DeleteOutlierReport(*client, nullptr).status().message(),
            "invalid outlier report config (nil)");
  EXPECT_THAT(service.requests(), ElementsAre("POST /outlier_report", "DELETE /outlier_report/1"));
}

}  // namespace
}  // namespace api
