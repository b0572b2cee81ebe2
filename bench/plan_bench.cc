// Per-call cost of the provider through the plugin protocol, as Terraform
// drives it: N objects are created (Validate, Plan, Apply), then planned again
// the way `terraform plan` does for objects that exist (Upgrade, Read,
// Validate, Plan), ten calls at a time as Terraform's default parallelism.
// For that second phase it prints the provider's CPU (from /proc) and the wall
// time per call, for a state-only resource (quorvane_metric) and for
// quorvane_check against the stand-in service, for each N.
//
// Usage: plan_bench [--type TYPE] PROVIDER_BINARY [N...]   (default N: 100 1000 10000;
//   --type: that resource type alone)
#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "plugin_client.h"
#include "standin/server.h"
#include "values.h"

namespace {

using nlohmann::json;
using tfdriver::Value;

// CPU time of the process's threads in nanoseconds (the scheduler's own
// count, /proc/PID/task/*/schedstat), fine enough for a phase of a few
// hundred calls, which clock ticks are not. The provider keeps its threads,
// so none that ended in a phase goes uncounted.
double ProcessCpuSeconds(pid_t pid) {
  namespace fs = std::filesystem;
  double ns = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    double on_cpu = 0;
    if (in >> on_cpu) ns += on_cpu;
  }
  return ns / 1e9;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "plan_bench: %s\n", what.c_str());
  std::exit(1);
}

template <typename T>
T Must(qv::Result<T> r, const char* what) {
  if (!r.ok()) Fail(std::string(what) + ": " + r.status().message());
  return std::move(r).value();
}

using Stub = tfplugin5::Provider::Stub;

// One call that must succeed with no error diagnostics; its response.
template <typename Req, typename Resp>
Resp Call(Stub& p, grpc::Status (Stub::*rpc)(grpc::ClientContext*, const Req&, Resp*),
          const Req& req, const char* what) {
  Resp resp;
  grpc::ClientContext ctx;
  grpc::Status st = (p.*rpc)(&ctx, req, &resp);
  if (!st.ok()) Fail(std::string(what) + ": " + st.error_message());
  if constexpr (requires { resp.diagnostics(); }) {
    for (const auto& d : resp.diagnostics()) {
      if (d.severity() == tfplugin5::Diagnostic::ERROR) {
        Fail(std::string(what) + ": " + d.summary() + ": " + d.detail());
      }
    }
  }
  return resp;
}

// The plan of one object from its prior state (and private data) to config.
tfplugin5::PlanResourceChange::Response Plan(Stub& p, const std::string& type,
                                             const tfplugin5::DynamicValue& config,
                                             const tfplugin5::DynamicValue& prior,
                                             const tfplugin5::DynamicValue& proposed,
                                             const std::string& prior_private) {
  tfplugin5::PlanResourceChange::Request req;
  req.set_type_name(type);
  *req.mutable_config() = config;
  *req.mutable_prior_state() = prior;
  *req.mutable_proposed_new_state() = proposed;
  req.set_prior_private(prior_private);
  return Call(p, &Stub::PlanResourceChange, req, "PlanResourceChange");
}

struct Kind {
  std::string type;
  json (*config)(int i);
};

json MetricConfig(int i) { return {{"name", "metric-" + std::to_string(i)}, {"type", "numeric"}}; }

json CheckConfig(int i) {
  return {{"name", "check-" + std::to_string(i)},
          {"collector", json::array({{{"id", "/broker/1"}}})},
          {"http", json::array({{{"url", "https://www" + std::to_string(i) + ".example.com/"}}})},
          {"metric", json::array({{{"name", "code"}, {"type", "text"}}})}};
}

// Runs fn(i) for i in [0, n) on `threads` threads.
template <typename F>
void Parallel(int n, int threads, F fn) {
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int i = next++; i < n; i = next++) fn(i);
    });
  }
  for (auto& t : pool) t.join();
}

void Run(const std::string& binary, const std::string& api_url, const std::string& token,
         const Kind& kind, int n) {
  tfdriver::LaunchOptions opts;
  opts.binary = binary;
  opts.stderr_path = "/dev/null";
  auto client = Must(tfdriver::PluginClient::Start(opts), "starting the provider");
  auto& p = client->provider();

  tfplugin5::GetProviderSchema::Response schema =
      Call(p, &Stub::GetSchema, tfplugin5::GetProviderSchema::Request(), "GetSchema");
  auto no_refs = [](const std::string&) -> std::optional<Value> { return std::nullopt; };
  const auto& pblock = schema.provider().block();
  auto ptype = Must(tfdriver::BlockType(pblock), "provider type");
  Value pconfig = Must(
      tfdriver::ConfigValue({{"api_url", api_url}, {"key", token}}, pblock, no_refs, "provider"),
      "provider config");
  tfplugin5::Configure::Request creq;
  *creq.mutable_config() = Must(tfdriver::Encode(pconfig, *ptype), "encode");
  Call(p, &Stub::Configure, creq, "Configure");
  const auto& block = schema.resource_schemas().at(kind.type).block();
  auto type = Must(tfdriver::BlockType(block), "resource type");

  std::vector<tfplugin5::DynamicValue> configs(n), states(n);
  for (int i = 0; i < n; ++i) {
    Value v = Must(tfdriver::ConfigValue(kind.config(i), block, no_refs, kind.type), "config");
    configs[i] = Must(tfdriver::Encode(v, *type), "encode");
  }
  const tfplugin5::DynamicValue none = Must(tfdriver::Encode(Value(), *type), "encode");
  Parallel(n, 10, [&](int i) {
    auto planned = Plan(p, kind.type, configs[i], none, configs[i], "");
    tfplugin5::ApplyResourceChange::Request areq;
    areq.set_type_name(kind.type);
    *areq.mutable_config() = configs[i];
    *areq.mutable_prior_state() = none;
    *areq.mutable_planned_state() = planned.planned_state();
    areq.set_planned_private(planned.planned_private());
    states[i] = Call(p, &Stub::ApplyResourceChange, areq, "ApplyResourceChange").new_state();
  });
  std::vector<std::string> state_json(n);
  for (int i = 0; i < n; ++i) {
    Value v = Must(tfdriver::Decode(states[i], true, *type), "decode");
    state_json[i] = Must(tfdriver::StateJson(v), "state json").dump();
  }

  // The plan of objects that exist: what users wait for on every plan.
  double cpu0 = ProcessCpuSeconds(client->pid());
  auto wall0 = std::chrono::steady_clock::now();
  Parallel(n, 10, [&](int i) {
    tfplugin5::UpgradeResourceState::Request ureq;
    ureq.set_type_name(kind.type);
    ureq.set_version(0);
    ureq.mutable_raw_state()->set_json(state_json[i]);
    auto uresp = Call(p, &Stub::UpgradeResourceState, ureq, "UpgradeResourceState");

    tfplugin5::ReadResource::Request rreq;
    rreq.set_type_name(kind.type);
    *rreq.mutable_current_state() = uresp.upgraded_state();
    auto rresp = Call(p, &Stub::ReadResource, rreq, "ReadResource");

    tfplugin5::ValidateResourceTypeConfig::Request vreq;
    vreq.set_type_name(kind.type);
    *vreq.mutable_config() = configs[i];
    Call(p, &Stub::ValidateResourceTypeConfig, vreq, "ValidateResourceTypeConfig");

    Plan(p, kind.type, configs[i], rresp.new_state(), rresp.new_state(), rresp.private_());
  });
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  double cpu = ProcessCpuSeconds(client->pid()) - cpu0;
  double calls = 4.0 * n;
  std::printf("%-16s N=%-6d calls=%-6.0f provider CPU %7.1f us/call   wall %7.1f us/call\n",
              kind.type.c_str(), n, calls, cpu / calls * 1e6, wall / calls * 1e6);
  std::fflush(stdout);
  (void)client->Shutdown();
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  if (argc > 2 && std::string(argv[1]) == "--type") {
    only = argv[2];
    argc -= 2;
    argv += 2;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: plan_bench [--type TYPE] PROVIDER_BINARY [N...]\n");
    return 2;
  }
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100, 1000, 10000};

  standin::ServerOptions so;
  so.token = "bench-token";
  standin::Server service(so);
  int port = Must(service.Start(), "starting the stand-in");
  std::string api_url = "http://127.0.0.1:" + std::to_string(port) + "/v2";

  const Kind kinds[] = {{"quorvane_metric", MetricConfig}, {"quorvane_check", CheckConfig}};
  for (const Kind& k : kinds) {
    if (!only.empty() && k.type != only) continue;
    for (int n : sizes) Run(argv[1], api_url, so.token, k, n);
  }
  service.Stop();
  return 0;
}
