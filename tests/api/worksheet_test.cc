#include "api/worksheet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "endpoint_test_util.h"
#include "record_test_util.h"

namespace api {
namespace {

using ::api::testing::FakeService;
using ::api::testing::MustEncode;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(WorksheetRecord, Encodings) {
  Worksheet full = NewWorksheet();
  full.CID = "/worksheet/77";
  full.Description = "";
  full.Favorite = true;
  full.Graphs->push_back({"/graph/1"});
  full.Notes = "n";
  full.SmartQueries = std::vector<WorksheetSmartQuery>{
      {"q", std::vector<std::string>{"/graph/1"}, "tag:a"}, {"r", std::nullopt, ""}};
  full.Tags = std::vector<std::string>{};
  full.Title = "W";
  const std::string full_json =
      R"({"_cid":"/worksheet/77","description":"","favorite":true,"graphs":[{"graph":"/graph/1"}],)"
      R"("notes":"n","smart_queries":[{"name":"q","order":["/graph/1"],"query":"tag:a"},)"
      R"({"name":"r","order":null,"query":""}],"tags":[],"title":"W"})";

  EXPECT_EQ(MustEncode(NewWorksheet()),
            R"({"description":null,"favorite":false,"graphs":[],"notes":null,"tags":null,)"
            R"("title":""})");
  EXPECT_EQ(MustEncode(Worksheet{}),
            R"({"description":null,"favorite":false,"graphs":null,"notes":null,"tags":null,)"
            R"("title":""})");
  EXPECT_EQ(MustEncode(full), full_json);
  testing::ExpectRoundTrip<Worksheet>(full_json);
}

TEST(WorksheetEndpoint, UpdateNeedsAFullCIDWhileDeleteCompletesIt) {
  FakeService service;
  std::shared_ptr<API> client = service.Client();
  Worksheet w = NewWorksheet();
  w.CID = "77";
  Result<Worksheet> updated = UpdateWorksheet(*client, &w);
  ASSERT_FALSE(updated.ok());
  EXPECT_EQ(updated.status().message(), "invalid worksheet CID (77)");
  EXPECT_THAT(service.requests(), IsEmpty());
  Result<bool> gone = DeleteWorksheetByCID(*client, "77");
  ASSERT_TRUE(gone.ok()) << gone.status().message();
  EXPECT_THAT(service.requests(), ElementsAre("DELETE /worksheet/77"));
}

}  // namespace
}  // namespace api
