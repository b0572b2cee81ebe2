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

#include "resource_e2e.h"

namespace quorvane_e2e {

using json = nlohmann::json;

class CheckE2E : public qv_e2e::ResourceE2E {
 protected:
  // Runs one tfdriver command with cfg as the configuration. Output goes to out_.
  int run(const std::string& cmd, const json& cfg, const std::string& state = "state.json",
          const std::string& addr = "", const std::string& id = "") {
    return runConfig(cmd, cfg, state, addr, id);
  }

  std::string output() const { return out_.str(); }
  std::string providerLog() const {
    std::ifstream f(path("provider.log"));
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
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

  standin::Server& server() { return *server_; }
  const tfdriver::PlanSummary& lastPlan() const { return plan_; }
};

// A configuration holding the given resources: {"quorvane_check": {...}, ...}.
inline json configOf(json resources) {
  return json{{"provider", {{"quorvane", json::object()}}}, {"resource", std::move(resources)}};
}

}  // namespace quorvane_e2e
