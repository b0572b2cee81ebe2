// The visualisation resources end to end: the provider binary through
// tfdriver's workflow (one plugin process per command, as Terraform does)
// against the stand-in service in-process. Per resource: apply, a plan with no changes, an
// import that gives the same state, and a destroy that leaves nothing behind.
#include <gtest/gtest.h>

#include <string>

#include "resource_e2e.h"

namespace {

using qv_e2e::json;

class VisualisationE2E : public qv_e2e::ResourceE2E {};

// The last argument patches the applied state before it is compared with the imported one: the
// import must give the description without its outer spaces and "env:prod" for "Env:Prod". A JSON
// merge patch replaces an array whole, so both tags are listed although only one differs. The
// plans after the import still use the written texts and must find no change between the two
// forms.
TEST_F(VisualisationE2E, MetricCluster) {
  roundTrip(
      "quorvane_metric_cluster", json::parse(R"({
    "name": "web cpu",
    "description": "  cpu of the web tier  ",
    "tags": ["Env:Prod", "tier:web"],
    "query": [
      {"definition": "*`cpu`", "type": "average"},
      {"definition": "acounter_", "type": "stddev"},
      {"definition": "a", "type": "counter_stddev"}
    ]
  })"),
      "metric_cluster",
      json::parse(R"({"description": "cpu of the web tier", "tags": ["env:prod", "tier:web"]})"));
}

TEST_F(VisualisationE2E, MetricClusterSentRecordAndUpdate) {
  json body = json::parse(R"({"name": "n", "tags": ["Env:Prod"],
    "query": [{"definition": "cpu", "type": "average"}]})");
  ASSERT_EQ(run("apply", {{"quorvane_metric_cluster", {{"this", body}}}}), 0) << output();
  // The configuration's query blocks go out as "queries", and each block's "definition" as
  // "query".
  json sent = bodies("POST", "metric_cluster")[0];
  EXPECT_EQ(sent["queries"], json::parse(R"([{"query":"cpu","type":"average"}])"));
  EXPECT_EQ(sent["tags"], json::array({"Env:Prod"}));
  // The state keeps the tag's case as configured, though an import would read it back as
  // "env:prod"; otherwise the next plan could show a difference nobody wrote.
  EXPECT_EQ(stateOf("quorvane_metric_cluster.this")["tags"], json::array({"Env:Prod"}));

  clearRequests();
  // Since body["query"] is an array, the braces append one object, {"definition": "mem", "type":
  // "count"}.
  body["query"].push_back({{"definition", "mem"}, {"type", "count"}});
  ASSERT_EQ(run("apply", {{"quorvane_metric_cluster", {{"this", body}}}}), 0) << output();
  // The update must be a single PUT that carries both queries, not just the added one.
  json puts = bodies("PUT", "metric_cluster");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0]["queries"].size(), 2u);
  EXPECT_EQ(run("plan", {{"quorvane_metric_cluster", {{"this", body}}}}), 0) << output();
  EXPECT_FALSE(plan_.HasChanges()) << output();
}

// The patch names only the description and the tags, so the other attributes, the nested
// smart_queries among them, must import just as they were applied.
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
            "worksheet", json::parse(R"({"description": "overview", "tags": ["env:prod"]})"));
}

// Without a patch the import must equal the applied state as it is. With only the title set, this
// shows that the optional attributes left out cause no change in the plans.
TEST_F(VisualisationE2E, WorksheetMinimal) {
  roundTrip("quorvane_worksheet", json::parse(R"({"title": "bare"})"), "worksheet");
}

// Covers a numeric and a text metric side by side, and limits given as texts such as "100.5",
// which must survive the import unchanged.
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
            "graph",
            json::parse(R"({"description": "load of the web tier", "tags": ["env:prod"]})"));
}

// Checks what is sent for settings the configuration leaves out: line_style, style, alpha, derive
// and axis are all absent from body, yet the record must carry a definite value for each.
TEST_F(VisualisationE2E, GraphSentRecord) {
  json body = json::parse(R"({"name": "g",
    "metric": [{"metric_type": "numeric", "check": "/check/12", "metric_name": "cpu"}]})");
  ASSERT_EQ(run("apply", {{"quorvane_graph", {{"this", body}}}}), 0) << output();
  json sent = bodies("POST", "graph")[0];
  EXPECT_EQ(sent["line_style"], "stepped");
  EXPECT_EQ(sent["style"], "line");
  // The reference "/check/12" is sent as the number 12, not as text.
  EXPECT_EQ(sent["datapoints"][0]["check_id"], 12);
  EXPECT_EQ(sent["datapoints"][0]["alpha"], "0");
  EXPECT_EQ(sent["datapoints"][0]["derive"], false);
  EXPECT_EQ(sent["datapoints"][0]["axis"], "l");
  EXPECT_EQ(run("plan", {{"quorvane_graph", {{"this", body}}}}), 0) << output();
  EXPECT_FALSE(plan_.HasChanges()) << output();
}

TEST_F(VisualisationE2E, GraphNumberTextsSettle) {
  // Kept as written, though they read back in another form; the service gets
  // them as written.
  json body = json::parse(R"({"name": "g", "left": {"max": "1e3", "min": "0.10"},
    "right": {"logarithmic": "010", "max": "-2.50"},
    "metric": [{"metric_type": "numeric", "check": "/check/12", "metric_name": "cpu",
                "alpha": "0"}]})");
  const json resources = {{"quorvane_graph", {{"this", body}}}};
  ASSERT_EQ(run("apply", resources), 0) << output();
  json sent = bodies("POST", "graph")[0];
  // The text "1e3" reaches the service as plain digits, while the state must still agree with the
  // configuration in the plan below.
  EXPECT_EQ(sent["max_left_y"], "1000") << sent.dump();
  EXPECT_EQ(sent["datapoints"][0]["alpha"], "0");
  EXPECT_EQ(run("plan", resources), 0) << output();
  EXPECT_FALSE(plan_.HasChanges()) << output();
}

// An overlay set is stored inside a graph's record, not as an object of its own, so roundTrip,
// which counts objects of a kind and expects an id starting with that kind, does not fit and the
// steps are spelt out here.
TEST_F(VisualisationE2E, OverlaySet) {
  // The graph is created straight in the store, outside Terraform's state, so the destroy below
  // has only the overlay set to remove.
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
  // The id is the bare six-character key within the graph, which is why the import further down
  // needs the graph's CID as well.
  ASSERT_EQ(key.size(), 6u) << output();
  json sets = objects("graph")[0]["overlay_sets"];
  ASSERT_TRUE(sets.contains(key)) << sets.dump();
  EXPECT_EQ(sets[key]["overlays"]["ov1"]["data_opts"]["x_shift"], "1w");

  EXPECT_EQ(run("plan", resources), 0) << output();
  EXPECT_FALSE(plan_.HasChanges()) << output();

  // The graph's CID in front of the key names the overlay set completely.
  ASSERT_EQ(run("import", resources, "import.json", addr, graph + "/" + key), 0) << output();
  json imported = stateOf(addr, "import.json");
  EXPECT_TRUE(tfdriver::SameAttributes(imported, applied)) << imported.dump() << "\n"
                                                           << applied.dump();

  // The graph itself must still be there after the destroy, with its overlay_sets empty.
  ASSERT_EQ(run("destroy", resources), 0) << output();
  EXPECT_TRUE(objects("graph")[0]["overlay_sets"].empty()) << objects("graph").dump();
  EXPECT_TRUE(stateOf(addr).is_null());
}

TEST_F(VisualisationE2E, OverlaySetMovedToAnotherGraph) {
  json graph = json::parse(R"({"name": "g", "metric": [{"metric_type": "numeric",
    "check": "/check/1", "metric_name": "cpu"}]})");
  json set = json::parse(R"({"title": "t", "overlays": [{"id": "ov1",
    "data_opts": [{"graph_title": "g", "graph_uuid": "u-1", "x_shift": "1w"}],
    "ui_specs": [{"id": "ov1", "label": "l", "type": "time_shift"}]}]})");
  set["graph_cid"] = "${quorvane_graph.from.id}";
  json resources = {{"quorvane_graph", {{"from", graph}}}, {"quorvane_overlay_set", {{"o", set}}}};
  ASSERT_EQ(run("apply", resources), 0) << output();
  // To a graph created in the same apply: its CID is known only then.
  resources["quorvane_graph"]["to"] = graph;
  resources["quorvane_overlay_set"]["o"]["graph_cid"] = "${quorvane_graph.to.id}";
  ASSERT_EQ(run("apply", resources), 0) << output();
  // Read after the second apply, so the test does not depend on the key staying the same across
  // the move.
  const std::string key = stateOf("quorvane_overlay_set.o").value("id", "");
  json graphs = objects("graph");
  ASSERT_EQ(graphs.size(), 2u);
  // Index 0 is taken to be "from" and index 1 "to", which relies on the store listing graphs in
  // the order they were created. The set must be gone from the first and present once in the
  // second.
  EXPECT_TRUE(graphs[0]["overlay_sets"].empty()) << graphs.dump();
  ASSERT_EQ(graphs[1]["overlay_sets"].size(), 1u) << graphs.dump();
  EXPECT_TRUE(graphs[1]["overlay_sets"].contains(key)) << graphs.dump();
  EXPECT_EQ(run("plan", resources), 0) << output();
  EXPECT_FALSE(plan_.HasChanges()) << output();
}

}  // namespace
