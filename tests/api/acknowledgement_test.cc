/*
 * Checks how an acknowledgement record is encoded and decoded, above all its open-typed end time,
 * and what create and update send and log. The endpoint tests share a fixture with a fake service,
 * a debugging client and a minimal record naming one alert. Create runs first where update is
 * tested, because the update takes its CID from the created record.
 */
#include "api/acknowledgement.h"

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
using ::testing::IsEmpty;

TEST(AcknowledgementRecord, AcknowledgedUntilIsLeftOutOnlyWhenAbsent) {
  struct Case {
    OpenValue until;
    std::string json;
  };
  const Case cases[] = {
      {OpenValue(), R"({"alert":"/alert/1"})"},
      {OpenValue(0), R"({"acknowledged_until":0,"alert":"/alert/1"})"},
      {OpenValue(""), R"({"acknowledged_until":"","alert":"/alert/1"})"},
      {OpenValue(1500000000), R"({"acknowledged_until":1500000000,"alert":"/alert/1"})"},
  };
  // The default OpenValue is the one case left out; 0 and "" are written, each in its own JSON
  // type, so a zero end time is not taken for no end time.
  for (const Case& c : cases) {
    Acknowledgement ack;
    ack.AlertCID = "/alert/1";
    ack.AcknowledgedUntil = c.until;
    EXPECT_EQ(MustEncode(ack), c.json);
  }
  Acknowledgement back = MustDecode<Acknowledgement>(
      R"({"_acknowledged_by":"/user/1","_acknowledged_on":5,"acknowledged_until":"2h",)"
      R"("_active":true,"alert":"/alert/1","_cid":"/acknowledgement/2","_last_modified":6,)"
      R"("_last_modified_by":"/user/1","notes":"n"})");
  EXPECT_EQ(back.AcknowledgedUntil, OpenValue("2h"));
  EXPECT_TRUE(back.Active);
  EXPECT_EQ(back.CID, "/acknowledgement/2");
}

class AcknowledgementEndpointTest : public ::testing::Test {
 protected:
  FakeService service_;
  std::shared_ptr<API> client_ = service_.Client(/*debug=*/true);
  Acknowledgement ack_ = [] {
    Acknowledgement a;
    a.AlertCID = "/alert/1";
    return a;
  }();
};

// With a 404 reply the create logs nothing, though its line speaks of sending, so the line is
// written after the reply is known.
TEST_F(AcknowledgementEndpointTest, RefusedCreateWritesNoDebugLine) {
  service_.Reply(404, "no such alert");
  Result<Acknowledgement> r = CreateAcknowledgement(*client_, &ack_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "creating acknowledgement: API response code 404: no such alert");
  EXPECT_THAT(service_.debug_lines(), IsEmpty());
}

TEST_F(AcknowledgementEndpointTest, DebugLinesOfCreateAndUpdate) {
  service_.Reply(200, R"({"_cid":"/acknowledgement/2","alert":"/alert/1"})");
  Result<Acknowledgement> made = CreateAcknowledgement(*client_, &ack_);
  ASSERT_TRUE(made.ok()) << made.status().message();
  // made carries the _cid from the reply, which gives the PUT path and also shows up in the logged
  // body; ack_ has none.
  Result<Acknowledgement> updated = UpdateAcknowledgement(*client_, &*made);
  ASSERT_TRUE(updated.ok()) << updated.status().message();
  EXPECT_THAT(service_.requests(), ElementsAre("POST /acknowledgement", "PUT /acknowledgement/2"));
  EXPECT_THAT(
      service_.debug_lines(),
      ElementsAre(
          R"(acknowledgement create, sending JSON: {"alert":"/alert/1"})",
          R"(acknowledgement update, sending JSON: {"alert":"/alert/1","_cid":"/acknowledgement/2"})"));
}

}  // namespace
}  // namespace api
