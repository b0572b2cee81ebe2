// Terraform's Stop (Ctrl-C) while the provider waits on the service: the apply
// ends within about a second with an error saying "interrupted", whether the
// client is waiting for a slow reply or between retries; but a create that has
// gone out is let finish within the client's grace first.
#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <thread>

#include "api/main.h"
#include "resource_e2e.h"

namespace qv_e2e {
namespace {

struct StopCase {
  std::string name;
  json fault;  // the stand-in's scripted fault
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopE2E : public ResourceE2E {
 protected:
  // Applies a worksheet with the fault in force, and stops once the fault has met its first
  // request (the apply's plugin is then waiting on the service, or between retries): the
  // apply's exit code, and the time from the Stop to its end in *took.
  int ApplyAndStop(const json& fault, std::chrono::steady_clock::duration* took) {
    EXPECT_TRUE(server_->faults().Add(json{{"faults", json::array({fault})}}).ok());
    json cfg = {{"provider", {{"quorvane", json::object()}}},
                {"resource", {{"quorvane_worksheet", {{"w", {{"title", "stop me"}}}}}}}};
    tfdriver::Workflow w(optionsFor(cfg), out_, out_);
    auto applied = std::async(std::launch::async, [&w] { return w.Apply(); });
    const int uses = fault.value("times", 1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server_->faults().ToJson()["faults"][0].value("left", uses) == uses &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto stopped = std::chrono::steady_clock::now();
    qv::Status stop = w.Stop();
    EXPECT_TRUE(stop.ok()) << stop.message();
    if (applied.wait_for(std::chrono::seconds(40)) != std::future_status::ready) {
      ADD_FAILURE() << "the apply did not end: " << output();
      std::abort();  // the apply holds w
    }
    *took = std::chrono::steady_clock::now() - stopped;
    return applied.get();
  }
};

class StopWaitsE2E : public StopE2E, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopWaitsE2E, ApplyEndsSoonWithAnInterruptedError) {
  std::chrono::steady_clock::duration took;
  EXPECT_EQ(ApplyAndStop(GetParam().fault, &took), 1) << output();
  EXPECT_LT(took, std::chrono::milliseconds(1500)) << output();
  EXPECT_THAT(out_.str(), ::testing::HasSubstr("interrupted")) << output();
}

// The create has gone out and the service answers within the grace: the object is known (in
// state, tainted when the read after it was cut), none is left unknown at the service.
TEST_F(StopE2E, ACreateTheServiceAnswersWithinTheGraceIsKept) {
  std::chrono::steady_clock::duration took;
  ApplyAndStop({{"prefix", "/worksheet"}, {"method", "POST"}, {"latency_ms", 3000}}, &took);
  EXPECT_LT(took, std::chrono::seconds(5)) << output();
  json held = objects("worksheet");
  ASSERT_EQ(held.size(), 1u) << output();
  EXPECT_EQ(stateOf("quorvane_worksheet.w").value("id", ""), held[0].value("_cid", "")) << output();
}

// Held past the grace: cut then, and the error says to look for the object.
TEST_F(StopE2E, ACreateHeldPastTheGraceIsCutAndLeftToTheImportCommand) {
  std::chrono::steady_clock::duration took;
  EXPECT_EQ(
      ApplyAndStop({{"prefix", "/worksheet"}, {"method", "POST"}, {"latency_ms", 60000}}, &took), 1)
      << output();
  EXPECT_GE(took, api::API::kStopGrace - std::chrono::milliseconds(300)) << output();
  EXPECT_LT(took, api::API::kStopGrace + std::chrono::seconds(3)) << output();
  EXPECT_THAT(out_.str(), ::testing::HasSubstr("interrupted")) << output();
  EXPECT_THAT(out_.str(), ::testing::HasSubstr("terraform import quorvane_worksheet.<name> <CID>"))
      << output();
}

INSTANTIATE_TEST_SUITE_P(
    Waits, StopWaitsE2E,
    ::testing::Values(
        StopCase{"RetryWait",
                 {{"prefix", "/worksheet"}, {"method", "POST"}, {"status", 503}, {"times", 1000}}},
        StopCase{"SlowReadAfterCreate",
                 {{"prefix", "/worksheet"}, {"method", "GET"}, {"latency_ms", 60000}}}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qv_e2e
