// End-to-end harness for the check resources: the stand-in service in-process,
// the provider binary driven through tfdriver's workflow (one plugin process per
// command, as Terraform does), a configuration and a state file in a fresh
// directory per test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "standin/server.h"
#include "tf_state.h"
#include "workflow.h"

namespace quorvane_e2e {

using json = nlohmann::json;

class CheckE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::ServerOptions opts;
    opts.token = "e2e-token";
    opts.threads = 4;
    server_ = std::make_unique<standin::Server>(opts);
    auto port = server_->Start();
    ASSERT_TRUE(port.ok()) << port.status().message();
    char tmpl[] = "/tmp/qv-e2e-check-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }

  void TearDown() override {
    server_->Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs one tfdriver command with cfg as the configuration. Output goes to out_.
  int run(const std::string& cmd, const json& cfg, const std::string& state = "state.json",
          const std::string& addr = "", const std::string& id = "") {
    {
      std::ofstream f(path("main.tf.json"));
      f << cfg.dump(2);
    }
    tfdriver::WorkflowOptions o;
    o.binary = QV_PROVIDER_BINARY;
    o.config_path = path("main.tf.json");
    o.state_path = path(state);
    o.detailed_exitcode = cmd == "plan";
    o.env = {{"QUORVANE_API_URL", server_->BaseUrl()}, {"QUORVANE_API_TOKEN", "e2e-token"}};
    o.stderr_path = path("provider.log");
    out_.str("");
    tfdriver::Workflow w(o, out_, out_);
    int rc = 1;
    if (cmd == "apply") rc = w.Apply();
    if (cmd == "plan") rc = w.Plan();
    if (cmd == "destroy") rc = w.Destroy();
    if (cmd == "import") rc = w.Import(addr, id);
    last_plan_ = w.last_plan();
    return rc;
  }

  std::string output() const { return out_.str(); }
  std::string providerLog() const {
    std::ifstream f(path("provider.log"));
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // The attributes of one object in the state file.
  json stateOf(const std::string& addr, const std::string& state = "state.json") {
    auto st = tfdriver::LoadState(path(state));
    if (!st.ok()) return json();
    auto it = st->resources.find(addr);
    return it == st->resources.end() ? json() : it->second.attributes;
  }

  // The check bundles at the service (seeded ones left out).
  json bundles() {
    json out = json::array();
    for (const auto& b : server_->store().Objects(false, "check_bundle")) {
      out.push_back(json::parse(b.dump()));
    }
    return out;
  }

  // The requests the service saw with this method and a target that begins with prefix.
  json requests(const std::string& method, const std::string& prefix = "/v2/check_bundle") {
    json out = json::array();
    for (const auto& r : server_->request_log().Entries()) {
      if (r.value("method", "") != method) continue;
      if (r.value("target", "").rfind(prefix, 0) != 0) continue;
      out.push_back(json::parse(r.dump()));
    }
    return out;
  }
  void clearRequests() { server_->request_log().Clear(); }

  standin::Server& server() { return *server_; }
  const tfdriver::PlanSummary& lastPlan() const { return last_plan_; }

 private:
  std::unique_ptr<standin::Server> server_;
  std::string dir_;
  std::ostringstream out_;
  tfdriver::PlanSummary last_plan_;
};

// A configuration holding the given resources: {"quorvane_check": {...}, ...}.
inline json configOf(json resources) {
  return json{{"provider", {{"quorvane", json::object()}}}, {"resource", std::move(resources)}};
}

}  // namespace quorvane_e2e
