// ResourceE2E: the fixture of the resource end-to-end suites. The provider
// binary runs through tfdriver's workflow (one plugin process per command, as
// Terraform does) against an in-process stand-in service; roundTrip applies,
// refreshes and plans with no changes, imports into a fresh state and destroys.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "standin/server.h"
#include "tf_state.h"
#include "workflow.h"

namespace qv_e2e {

using json = nlohmann::json;

class ResourceE2E : public ::testing::Test {
 protected:
  static constexpr char kToken[] = "e2e-token";

  void SetUp() override {
    standin::ServerOptions opts;
    opts.token = kToken;
    opts.threads = 4;
    server_ = std::make_unique<standin::Server>(opts);
    auto port = server_->Start();
    ASSERT_TRUE(port.ok()) << port.status().message();
    char tmpl[] = "/tmp/qv-e2e-resource-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }

  void TearDown() override {
    server_->Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // The plugin's environment: the stand-in's URL and the token, and env_ on top.
  std::map<std::string, std::string> defaultEnv() const {
    std::map<std::string, std::string> env = {{"QUORVANE_API_URL", server_->BaseUrl()},
                                              {"QUORVANE_API_TOKEN", kToken}};
    for (const auto& [k, v] : env_) env[k] = v;
    return env;
  }

  // Writes cfg as the configuration: the options of a tfdriver command on it.
  tfdriver::WorkflowOptions optionsFor(const json& cfg, const std::string& state = "state.json") {
    {
      std::ofstream f(path("main.tf.json"));
      f << cfg.dump(2);
    }
    tfdriver::WorkflowOptions o;
    o.binary = QV_PROVIDER_BINARY;
    o.config_path = path("main.tf.json");
    o.state_path = path(state);
    o.env = defaultEnv();
    o.stderr_path = path("provider.log");
    return o;
  }

  // One tfdriver command with cfg as the whole configuration.
  int runConfig(const std::string& cmd, const json& cfg, const std::string& state = "state.json",
                const std::string& addr = "", const std::string& id = "") {
    tfdriver::WorkflowOptions o = optionsFor(cfg, state);
    o.detailed_exitcode = cmd == "plan" || cmd == "refresh-only";
    o.refresh_only = cmd == "refresh-only";
    out_.str("");
    tfdriver::Workflow w(o, out_, out_);
    int rc = 1;
    if (cmd == "apply") rc = w.Apply();
    if (cmd == "plan" || cmd == "refresh-only") rc = w.Plan();
    if (cmd == "destroy") rc = w.Destroy();
    if (cmd == "import") rc = w.Import(addr, id);
    plan_ = w.last_plan();
    warnings_ = w.warnings();
    return rc;
  }

  // One tfdriver command with resources as the configuration's resource block.
  int run(const std::string& cmd, const json& resources, const std::string& state = "state.json",
          const std::string& addr = "", const std::string& id = "") {
    return runConfig(cmd, {{"provider", {{"quorvane", json::object()}}}, {"resource", resources}},
                     state, addr, id);
  }

  std::string output() const {
    std::ifstream f(path("provider.log"));
    std::stringstream s;
    s << f.rdbuf();
    return out_.str() + "\n--- provider log ---\n" + s.str();
  }

  json stateOf(const std::string& addr, const std::string& state = "state.json") {
    auto st = tfdriver::LoadState(path(state));
    if (!st.ok()) return json();
    auto it = st->resources.find(addr);
    return it == st->resources.end() ? json() : it->second.attributes;
  }

  // The records of kind at the service (seeded ones left out).
  json objects(const std::string& kind) {
    return json::parse(standin::Dump(server_->store().Objects(false, kind)));
  }

  // The decoded bodies of the requests with this method under /v2/<kind>.
  json bodies(const std::string& method, const std::string& kind) {
    json out = json::array();
    for (const auto& r : server_->request_log().Entries()) {
      if (r.value("method", "") != method) continue;
      if (r.value("target", "").rfind("/v2/" + kind, 0) != 0) continue;
      out.push_back(json::parse(r.value("body", "null"), nullptr, false));
    }
    return out;
  }
  void clearRequests() { server_->request_log().Clear(); }

  // The whole round: apply, no changes, import into a fresh state gives the
  // same attributes, in the service's forms (asRead: a JSON merge patch of the
  // applied state with the attributes whose written form the service gives
  // back otherwise), and plans no change; destroy leaves nothing of kind at
  // the service.
  void roundTrip(const std::string& type, const json& body, const std::string& kind,
                 const json& asRead = json::object()) {
    const std::string addr = type + ".this";
    const json resources = {{type, {{"this", body}}}};
    ASSERT_EQ(run("apply", resources), 0) << output();
    ASSERT_EQ(objects(kind).size(), 1u);
    json applied = stateOf(addr);
    ASSERT_TRUE(applied.is_object()) << output();
    const std::string id = applied.value("id", "");
    EXPECT_EQ(id.rfind("/" + kind + "/", 0), 0u) << id;

    clearRequests();
    // A refresh right away finds the object as the apply stored it.
    EXPECT_EQ(run("refresh-only", resources), 0) << output();
    EXPECT_EQ(run("plan", resources), 0) << output();
    EXPECT_FALSE(plan_.HasChanges()) << output();
    EXPECT_TRUE(bodies("PUT", kind).empty());
    ASSERT_EQ(run("apply", resources), 0) << output();
    EXPECT_TRUE(bodies("PUT", kind).empty());
    applied = stateOf(addr);

    ASSERT_EQ(run("import", resources, "import.json", addr, id), 0) << output();
    json imported = stateOf(addr, "import.json");
    json read = applied;
    read.merge_patch(asRead);
    EXPECT_TRUE(tfdriver::SameAttributes(imported, read)) << imported.dump() << "\n" << read.dump();
    EXPECT_EQ(run("plan", resources, "import.json"), 0) << output();
    EXPECT_EQ(run("refresh-only", resources, "import.json"), 0) << output();

    ASSERT_EQ(run("destroy", resources), 0) << output();
    EXPECT_TRUE(objects(kind).empty()) << objects(kind).dump();
    EXPECT_TRUE(stateOf(addr).is_null());
  }

  std::unique_ptr<standin::Server> server_;
  std::string dir_;
  std::ostringstream out_;
  tfdriver::PlanSummary plan_;
  std::vector<std::string> warnings_;
  std::map<std::string, std::string> env_;  // more for the plugin's environment
};

}  // namespace qv_e2e
