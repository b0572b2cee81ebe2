// quorvane_check and quorvane_metric end to end: the provider binary through
// tfdriver against the stand-in service.
#include <gtest/gtest.h>

#include <string>

#include "check_e2e.h"

namespace quorvane_e2e {
namespace {

// Runs apply, plan, import and destroy and compares three views of the outcome: the requests sent,
// the bundles the service holds and the saved state. The builder functions return a fresh JSON
// value on each call, so a test edits its own copy and wraps it with configOf or fullConfig before
// a run. State carries over from run to run within a test, which is why nearly all of them start
// with an apply. clearRequests() separates the traffic of one step from that of the next.
json httpCheck() {
  return json::parse(R"({
    "name": "web front door",
    "notes": "  health page  ",
    "period": "60s",
    "timeout": "2.5s",
    "collector": [{"id": "/broker/1"}],
    "tags": ["env:e2e", "Team:Web"],
    "http": [{
      "url": "https://www.example.invalid:8443/health",
      "headers": {"X-Api-Version": "2"},
      "read_limit": 4096
    }],
    "metric": [
      {"name": "code", "type": "text"},
      {"name": "duration", "type": "numeric", "unit": "ms", "tags": ["Service:Web"]},
      {"name": "bytes", "type": "numeric", "active": false}
    ]
  })");
}

// What is left out counts here: with no timeout, port or read_limit, the create test expects 10,
// "443" and no read_limit key in the request. The IPv6 host has colons of its own, so splitting
// off a port at the first colon would cut it short.
json jsonCheck() {
  return json::parse(R"({
    "name": "api statistics",
    "period": "2m",
    "collector": [{"id": "/broker/1"}, {"id": "/broker/275"}],
    "json": [{
      "url": "https://[2001:db8::7]/v1/stats",
      "headers": {"Accept": "application/json"}
    }],
    "metric": [{"name": "requests", "type": "numeric"}]
  })");
}

json metricResource() {
  return json::parse(R"({"name": "latency", "type": "numeric", "unit": "ms",
                         "tags": ["Service:Web"]})");
}

// Default arguments are built anew on each call, so fullConfig(web) changes one check and leaves
// the other as first applied.
json fullConfig(json web = httpCheck(), json api = jsonCheck()) {
  return configOf({{"quorvane_check", {{"web", web}, {"api", api}}},
                   {"quorvane_metric", {{"latency", metricResource()}}}});
}

// The JSON body of the one request with this method, decoded.
json onlyBody(const json& reqs) {
  // No request, or more than one, gives null instead of a body. Callers can assert is_object(), or
  // just index the result: on a non-const null, nlohmann's operator[] yields null, so the
  // comparison fails without a crash.
  if (reqs.size() != 1) return json();
  return json::parse(reqs[0].value("body", "null"));
}

TEST_F(CheckE2E, CreateHTTPAndJSONChecksThenNoChanges) {
  ASSERT_EQ(run("apply", fullConfig()), 0) << output() << providerLog();
  ASSERT_EQ(bundles().size(), 2u);

  // What was sent: the service's form of both checks.
  json posts = requests("POST");
  // Three resources but two POSTs: quorvane_metric lives in state alone.
  ASSERT_EQ(posts.size(), 2u);
  json web, api;
  for (const auto& p : posts) {
    // The checks don't depend on each other, so their POSTs may come in either order and are
    // sorted by type. Whatever is not "http" lands in api, hence the type checks on both below.
    json b = json::parse(p.value("body", "null"));
    (b["type"] == "http" ? web : api) = b;
  }
  EXPECT_EQ(web["type"], "http");
  EXPECT_EQ(web["target"], "www.example.invalid");
  EXPECT_EQ(web["brokers"], json::array({"/broker/1"}));
  // Durations go out as numbers of seconds: "60s" as 60, "2.5s" as 2.5 and, for the other check,
  // "2m" as 120.
  EXPECT_EQ(web["period"], 60);
  EXPECT_EQ(web["timeout"], 2.5);
  EXPECT_EQ(web["metric_limit"], -1);
  EXPECT_EQ(web["status"], "active");
  EXPECT_EQ(web["display_name"], "web front door");
  EXPECT_EQ(web["config"]["url"], "https://www.example.invalid:8443/health");
  EXPECT_EQ(web["config"]["port"], "8443");
  EXPECT_EQ(web["config"]["header_X-Api-Version"], "2");
  EXPECT_EQ(web["config"]["read_limit"], "4096");
  EXPECT_EQ(web["config"]["code"], "^200$");
  EXPECT_EQ(web["config"]["method"], "GET");
  EXPECT_EQ(web["config"]["http_version"], "1.1");
  ASSERT_EQ(web["metrics"].size(), 3u);
  // The whole object is compared, so an extra key would fail too: a metric without a unit is sent
  // without "units".
  EXPECT_EQ(web["metrics"][0],
            json::parse(R"({"name":"code","status":"active","tags":[],"type":"text"})"));
  EXPECT_EQ(web["metrics"][1]["units"], "ms");
  EXPECT_EQ(web["metrics"][1]["tags"], json::array({"Service:Web"}));
  // An inactive metric is sent as "available", whereas an inactive check is sent as "disabled".
  EXPECT_EQ(web["metrics"][2]["status"], "available");
  EXPECT_EQ(api["type"], "json");
  EXPECT_EQ(api["target"], "2001:db8::7");  // the bracketed host, whole
  EXPECT_EQ(api["period"], 120);
  EXPECT_EQ(api["timeout"], 10);
  EXPECT_EQ(api["config"]["port"], "443");
  EXPECT_EQ(api["config"]["header_Accept"], "application/json");
  EXPECT_FALSE(api["config"].contains("read_limit"));

  // What state holds.
  json st = stateOf("quorvane_check.web");
  EXPECT_EQ(st["id"].get<std::string>().rfind("/check_bundle/", 0), 0u);
  EXPECT_EQ(st["timeout"], "2.5s");  // the fraction kept, as the service holds it
  EXPECT_EQ(st["period"], "60s");
  EXPECT_EQ(st["target"], "www.example.invalid");
  EXPECT_EQ(st["type"], "http");
  EXPECT_EQ(st["metric_limit"], -1);
  EXPECT_FALSE(st["check_id"].get<std::string>().empty());
  EXPECT_EQ(st["check_by_collector"].size(), 1u);
  EXPECT_EQ(stateOf("quorvane_check.api")["check_by_collector"].size(), 2u);
  json metric = stateOf("quorvane_metric.latency");
  EXPECT_EQ(metric["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(metric["tags"], json::array({"Service:Web"}));  // as written

  // Without this the POSTs of the apply would still be in the log and fail the check below.
  clearRequests();
  EXPECT_EQ(run("plan", fullConfig()), 0) << output();
  EXPECT_FALSE(lastPlan().HasChanges()) << output();
  EXPECT_TRUE(requests("POST").empty());
  EXPECT_TRUE(requests("PUT").empty());
}

TEST_F(CheckE2E, UpdateInPlace) {
  ASSERT_EQ(run("apply", fullConfig()), 0) << output() << providerLog();
  std::string cid = stateOf("quorvane_check.web")["id"];
  clearRequests();

  json web = httpCheck();
  web["name"] = "renamed";
  web["tags"] = json::array({"env:e2e", "team:platform"});
  web["http"][0]["code"] = "^20[04]$";
  web["http"][0]["headers"] = {{"X-Api-Version", "3"}};
  // Appended last, so that index 1 in the PUT's metrics is still "duration", the one with a tag.
  web["metric"].push_back({{"name", "size"}, {"type", "numeric"}});
  web["active"] = false;
  web["metric_limit"] = 25;
  ASSERT_EQ(run("apply", fullConfig(web)), 0) << output() << providerLog();

  // A replacement would show up as a POST and a DELETE.
  EXPECT_TRUE(requests("POST").empty());
  EXPECT_TRUE(requests("DELETE").empty());
  json put = onlyBody(requests("PUT"));
  ASSERT_TRUE(put.is_object()) << requests("PUT").dump();
  EXPECT_EQ(put["display_name"], "renamed");
  EXPECT_EQ(put["status"], "disabled");
  EXPECT_EQ(put["metric_limit"], 25);
  EXPECT_EQ(put["config"]["code"], "^20[04]$");
  EXPECT_EQ(put["config"]["header_X-Api-Version"], "3");
  EXPECT_EQ(put["metrics"].size(), 4u);
  // Metric tags go out as written on an update as on the create, though state
  // holds them lower-cased.
  EXPECT_EQ(put["metrics"][1]["tags"], json::array({"Service:Web"})) << put["metrics"].dump();
  // The configured fraction still reaches the service on an update.
  EXPECT_EQ(put["timeout"], 2.5);
  EXPECT_EQ(put["target"], "www.example.invalid");

  json st = stateOf("quorvane_check.web");
  EXPECT_EQ(st["id"], cid);
  EXPECT_EQ(st["name"], "renamed");
  EXPECT_EQ(st["active"], false);

  // The metric tag is "Service:Web" here and lower-cased in state, so an empty plan also shows
  // that case alone doesn't count as a change.
  EXPECT_EQ(run("plan", fullConfig(web)), 0) << output();
  EXPECT_FALSE(lastPlan().HasChanges()) << output();
}

TEST_F(CheckE2E, ChangingTypeReplacesTheCheck) {
  json web = httpCheck();
  web["type"] = "http";
  json cfg = configOf({{"quorvane_check", {{"web", web}}}});
  ASSERT_EQ(run("apply", cfg), 0) << output() << providerLog();
  std::string oldCID = stateOf("quorvane_check.web")["id"];
  clearRequests();

  json swapped = jsonCheck();
  swapped["type"] = "json";
  // The address stays quorvane_check.web, so this is a change to an existing resource and not the
  // removal of one and the creation of another.
  ASSERT_EQ(run("apply", configOf({{"quorvane_check", {{"web", swapped}}}})), 0)
      << output() << providerLog();
  json dels = requests("DELETE");
  ASSERT_EQ(dels.size(), 1u);
  EXPECT_EQ(dels[0]["target"], "/v2" + oldCID);
  EXPECT_EQ(requests("POST").size(), 1u);
  std::string newCID = stateOf("quorvane_check.web")["id"];
  EXPECT_NE(newCID, oldCID);
  ASSERT_EQ(bundles().size(), 1u);
  EXPECT_EQ(bundles()[0]["type"], "json");
}

TEST_F(CheckE2E, ImportByCIDThenNoChanges) {
  json cfg = configOf({{"quorvane_check", {{"web", httpCheck()}}}});
  ASSERT_EQ(run("apply", cfg), 0) << output() << providerLog();
  std::string cid = stateOf("quorvane_check.web")["id"];

  // A bare bundle number works too: the fetch completes it and read stores the CID.
  std::string number = cid.substr(cid.rfind('/') + 1);
  // The import goes to a state file of its own, since state.json already holds this address. The
  // plan below must name the same file to judge the imported values.
  ASSERT_EQ(run("import", cfg, "imported.json", "quorvane_check.web", number), 0)
      << output() << providerLog();
  json st = stateOf("quorvane_check.web", "imported.json");
  EXPECT_EQ(st["id"], cid);
  EXPECT_EQ(st["name"], "web front door");
  EXPECT_EQ(run("plan", cfg, "imported.json"), 0) << output();
  EXPECT_FALSE(lastPlan().HasChanges()) << output();
}

TEST_F(CheckE2E, DestroyLeavesNothingAtTheService) {
  ASSERT_EQ(run("apply", fullConfig()), 0) << output() << providerLog();
  ASSERT_EQ(bundles().size(), 2u);
  clearRequests();
  ASSERT_EQ(run("destroy", fullConfig()), 0) << output() << providerLog();
  EXPECT_TRUE(bundles().empty());
  json dels = requests("DELETE");
  ASSERT_EQ(dels.size(), 2u);
  for (const auto& d : dels) {
    EXPECT_EQ(d["target"].get<std::string>().rfind("/v2/check_bundle/", 0), 0u);
  }
}

TEST_F(CheckE2E, ACheckRemovedAtTheServiceIsPlannedForCreation) {
  json cfg = configOf({{"quorvane_check", {{"web", httpCheck()}}}});
  ASSERT_EQ(run("apply", cfg), 0) << output() << providerLog();
  std::string cid = stateOf("quorvane_check.web")["id"];
  // Removes the bundle behind the provider's back, so state still names it. The store takes the
  // bare number, the part of the CID after its last slash.
  auto gone = server().store().Delete("check_bundle", cid.substr(cid.rfind('/') + 1));
  ASSERT_EQ(gone.status / 100, 2) << gone.body.dump();

  // Exit code 2 means changes are planned, 0 that there are none and 1 an error. The refresh has
  // to treat the missing bundle as gone, not as a failure.
  EXPECT_EQ(run("plan", cfg), 2) << output();
  EXPECT_EQ(lastPlan().add, 1) << output();
  ASSERT_EQ(run("apply", cfg), 0) << output() << providerLog();
  EXPECT_EQ(bundles().size(), 1u);
  EXPECT_NE(stateOf("quorvane_check.web")["id"], cid);
}

TEST_F(CheckE2E, JSONPortZeroTakesTheURLPortWithoutAPerpetualChange) {
  json api = jsonCheck();
  api["json"][0]["url"] = "https://stats.example.invalid:9443/v1";
  // Zero counts as no port given, so 9443 from the URL is sent. The plan afterwards must not see
  // the configured 0 and the port in use as a difference.
  api["json"][0]["port"] = 0;
  json cfg = configOf({{"quorvane_check", {{"api", api}}}});
  ASSERT_EQ(run("apply", cfg), 0) << output() << providerLog();
  json sent = onlyBody(requests("POST"));
  EXPECT_EQ(sent["config"]["port"], "9443");
  EXPECT_EQ(sent["target"], "stats.example.invalid");
  EXPECT_EQ(run("plan", cfg), 0) << output();
  EXPECT_FALSE(lastPlan().HasChanges()) << output();
}

TEST_F(CheckE2E, MetricLimitZeroIsRefusedAtPlan) {
  json web = httpCheck();
  // Zero is refused, while -1 is what goes out when nothing is set and 25 is accepted by the
  // update test.
  web["metric_limit"] = 0;
  EXPECT_EQ(run("plan", configOf({{"quorvane_check", {{"web", web}}}})), 1);
  EXPECT_NE(output().find("Invalid metric_limit specified (0)"), std::string::npos) << output();
  EXPECT_TRUE(requests("POST").empty());
}

}  // namespace
}  // namespace quorvane_e2e
