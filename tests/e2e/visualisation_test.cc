// The visualisation resources end to end: the provider binary through
// tfdriver's workflow (one plugin process per command, as Terraform does)
// against the stand-in service in-process. Per resource: apply, a plan with no changes, an
// import that gives the same state, and a destroy that leaves nothing behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "standin/server.h"
#include "tf_state.h"
#include "workflow.h"

namespace {

using json = nlohmann::json;

class VisualisationE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::ServerOptions opts;
    opts.token = "e2e-token";
    opts.threads = 4;
    server_ = std::make_unique<standin::Server>(opts);
    auto port = server_->Start();
    ASSERT_TRUE(port.ok()) << port.status().message();
    char tmpl[] = "/tmp/qv-e2e-visual-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }

  void TearDown() override {
    server_->Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // One tfdriver command with resources as the configuration's resource block.
  int run(const std::string& cmd, const json& resources, const std::string& state = "state.json",
          const std::string& addr = "", const std::string& id = "") {
    json cfg = {{"provider", {{"quorvane", json::object()}}}, {"resource", resources}};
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
    plan_ = w.last_plan();
    return rc;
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
  // same attributes, destroy leaves nothing of kind at the service.
  void roundTrip(const std::string& type, const json& body, const std::string& kind) {
    const std::string addr = type + ".this";
    const json resources = {{type, {{"this", body}}}};
    ASSERT_EQ(run("apply", resources), 0) << output();
    ASSERT_EQ(objects(kind).size(), 1u);
    json applied = stateOf(addr);
    ASSERT_TRUE(applied.is_object()) << output();
    const std::string id = applied.value("id", "");
    EXPECT_EQ(id.rfind("/" + kind + "/", 0), 0u) << id;

    clearRequests();
    EXPECT_EQ(run("plan", resources), 0) << output();
    EXPECT_FALSE(plan_.HasChanges()) << output();
    EXPECT_TRUE(bodies("PUT", kind).empty());

    ASSERT_EQ(run("import", resources, "import.json", addr, id), 0) << output();
    EXPECT_EQ(stateOf(addr, "import.json"), applied);
    EXPECT_EQ(run("plan", resources, "import.json"), 0) << output();

    ASSERT_EQ(run("destroy", resources), 0) << output();
    EXPECT_TRUE(objects(kind).empty()) << objects(kind).dump();
    EXPECT_TRUE(stateOf(addr).is_null());
  }

  std::unique_ptr<standin::Server> server_;
  std::string dir_;
  std::ostringstream out_;
  tfdriver::PlanSummary plan_;
};

TEST_F(VisualisationE2E, MetricCluster) {
  roundTrip("quorvane_metric_cluster", json::parse(R"({
    "name": "web cpu",
    "description": "  cpu of the web tier  ",
    "tags": ["Env:Prod", "tier:web"],
    "query": [
      {"definition": "*`cpu`", "type": "average"},
      {"definition": "acounter_", "type": "stddev"},
      {"definition": "a", "type": "counter_stddev"}
    ]
  })"),
            "metric_cluster");
}

TEST_F(VisualisationE2E, MetricClusterSentRecordAndUpdate) {
  json body = json::parse(R"({"name": "n", "tags": ["Env:Prod"],
    "query": [{"definition": "cpu", "type": "average"}]})");
  ASSERT_EQ(run("apply", {{"quorvane_metric_cluster", {{"this", body}}}}), 0) << output();
  json sent = bodies("POST", "metric_cluster")[0];
  EXPECT_EQ(sent["queries"], json::parse(R"([{"query":"cpu","type":"average"}])"));
  EXPECT_EQ(sent["tags"], json::array({"Env:Prod"}));
  EXPECT_EQ(stateOf("quorvane_metric_cluster.this")["tags"], json::array({"env:prod"}));

  clearRequests();
  body["query"].push_back({{"definition", "mem"}, {"type", "count"}});
  ASSERT_EQ(run("apply", {{"quorvane_metric_cluster", {{"this", body}}}}), 0) << output();
  json puts = bodies("PUT", "metric_cluster");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0]["queries"].size(), 2u);
  EXPECT_EQ(run("plan", {{"quorvane_metric_cluster", {{"this", body}}}}), 0) << output();
  EXPECT_FALSE(plan_.HasChanges()) << output();
}

TEST_F(VisualisationE2E, Worksheet) {
  roundTrip("quorvane_worksheet", json::parse(R"({
    "title": "web",
    "description": " overview ",
    "notes": "on call",
    "favourite": true,
    "graphs": ["/graph/1", "/graph/2"],
    "tags": ["Env:Prod"],
    "smart_queries": [{"name": "errors", "query": "*error*", "order": ["/graph/2", "/graph/1"]}]
  })"),
            "worksheet");
}

TEST_F(VisualisationE2E, WorksheetMinimal) {
  roundTrip("quorvane_worksheet", json::parse(R"({"title": "bare"})"), "worksheet");
}

TEST_F(VisualisationE2E, Graph) {
  roundTrip("quorvane_graph", json::parse(R"({
    "name": "web load",
    "description": "  load of the web tier  ",
    "notes": "n",
    "graph_style": "area",
    "left": {"logarithmic": "10", "max": "100.5"},
    "right": {"min": "0"},
    "tags": ["Env:Prod"],
    "metric": [
      {"metric_type": "numeric", "check": "/check/12", "metric_name": "cpu", "axis": "right",
       "color": "#aabbcc", "function": "gauge", "stack": "1", "alpha": "0.3"},
      {"metric_type": "text", "vorn": "find:q", "name": "t", "active": false}
    ],
    "metric_cluster": [{"name": "c", "query": "/metric_cluster/3", "color": "#000000"}],
    "guide": [{"name": "limit", "formula": "90", "color": "#ff0000", "hidden": true}]
  })"),
            "graph");
}

TEST_F(VisualisationE2E, GraphSentRecord) {
  json body = json::parse(R"({"name": "g",
    "metric": [{"metric_type": "numeric", "check": "/check/12", "metric_name": "cpu"}]})");
  ASSERT_EQ(run("apply", {{"quorvane_graph", {{"this", body}}}}), 0) << output();
  json sent = bodies("POST", "graph")[0];
  EXPECT_EQ(sent["line_style"], "stepped");
  EXPECT_EQ(sent["style"], "line");
  EXPECT_EQ(sent["datapoints"][0]["check_id"], 12);
  EXPECT_EQ(sent["datapoints"][0]["alpha"], "0");
  EXPECT_EQ(sent["datapoints"][0]["derive"], false);
  EXPECT_EQ(sent["datapoints"][0]["axis"], "l");
  EXPECT_EQ(run("plan", {{"quorvane_graph", {{"this", body}}}}), 0) << output();
  EXPECT_FALSE(plan_.HasChanges()) << output();
}

TEST_F(VisualisationE2E, OverlaySet) {
  const std::string graph =
      server_->store().Create("graph", json::parse(R"({"title": "g"})")).body.value("_cid", "");
  ASSERT_FALSE(graph.empty());
  json body = json::parse(R"({"title": "last week", "overlays": [{"id": "ov1",
    "data_opts": [{"graph_title": "g", "graph_uuid": "u-1", "x_shift": "1w"}],
    "ui_specs": [{"id": "ov1", "label": "a week ago", "type": "time_shift", "z": "-1"}]}]})");
  body["graph_cid"] = graph;
  const std::string addr = "quorvane_overlay_set.this";
  const json resources = {{"quorvane_overlay_set", {{"this", body}}}};
  ASSERT_EQ(run("apply", resources), 0) << output();
  json applied = stateOf(addr);
  const std::string key = applied.value("id", "");
  ASSERT_EQ(key.size(), 6u) << output();
  json sets = objects("graph")[0]["overlay_sets"];
  ASSERT_TRUE(sets.contains(key)) << sets.dump();
  EXPECT_EQ(sets[key]["overlays"]["ov1"]["data_opts"]["x_shift"], "1w");

  EXPECT_EQ(run("plan", resources), 0) << output();
  EXPECT_FALSE(plan_.HasChanges()) << output();

  // The graph's CID in front of the key names the overlay set completely.
  ASSERT_EQ(run("import", resources, "import.json", addr, graph + "/" + key), 0) << output();
  EXPECT_EQ(stateOf(addr, "import.json"), applied);

  ASSERT_EQ(run("destroy", resources), 0) << output();
  EXPECT_TRUE(objects("graph")[0]["overlay_sets"].empty()) << objects("graph").dump();
  EXPECT_TRUE(stateOf(addr).is_null());
}

}  // namespace
