// Terraform's Stop (Ctrl-C) while the provider waits on the service: the apply
// ends within about a second with an error saying "interrupted", whether the
// client is waiting for a slow reply or between retries.
#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <thread>

#include "resource_e2e.h"

namespace qv_e2e {
namespace {

struct StopCase {
  std::string name;
  json fault;  // the stand-in's scripted fault
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopE2E : public ResourceE2E, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopE2E, ApplyEndsSoonWithAnInterruptedError) {
  ASSERT_TRUE(server_->faults().Add(json{{"faults", json::array({GetParam().fault})}}).ok());
  json cfg = {{"provider", {{"quorvane", json::object()}}},
              {"resource", {{"quorvane_worksheet", {{"w", {{"title", "stop me"}}}}}}}};
  tfdriver::Workflow w(optionsFor(cfg), out_, out_);
  auto applied = std::async(std::launch::async, [&w] { return w.Apply(); });

  // Stop once the fault has met its first request: the apply's plugin is then
  // waiting on the service (or between retries).
  const int uses = GetParam().fault.value("times", 1);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (server_->faults().ToJson()["faults"][0].value("left", uses) == uses &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto stopped = std::chrono::steady_clock::now();
  qv::Status stop = w.Stop();
  ASSERT_TRUE(stop.ok()) << stop.message();
  ASSERT_EQ(applied.wait_for(std::chrono::seconds(20)), std::future_status::ready) << output();
  const auto took = std::chrono::steady_clock::now() - stopped;
  EXPECT_EQ(applied.get(), 1) << output();
  EXPECT_LT(took, std::chrono::milliseconds(1500)) << output();
  EXPECT_THAT(out_.str(), ::testing::HasSubstr("interrupted")) << output();
}

INSTANTIATE_TEST_SUITE_P(
    Waits, StopE2E,
    ::testing::Values(
        StopCase{"SlowCreate",
                 {{"prefix", "/worksheet"}, {"method", "POST"}, {"latency_ms", 60000}}},
        StopCase{"RetryWait",
                 {{"prefix", "/worksheet"}, {"method", "POST"}, {"status", 503}, {"times", 1000}}},
        StopCase{"SlowReadAfterCreate",
                 {{"prefix", "/worksheet"}, {"method", "GET"}, {"latency_ms", 60000}}}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qv_e2e
