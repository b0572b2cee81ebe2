/*
 * Checks how graphs are written to and read from JSON, and how the graph endpoint functions behave
 * on top of that. The record tests encode and decode in memory and compare whole texts, so member
 * order counts as much as content. The endpoint tests send requests to a local service through a
 * fixture. One complete graph text ties both halves together: it is decoded and encoded again, and
 * it also serves as reply and expected body of an update.
 */
#include "api/graph.h"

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
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A graph as the service holds it, every record and field set, in the order the
// client writes its members.
const char kFullGraph[] =
    R"({"access_keys":[{"active":true,"height":400,"key":"k1","legend":true,"lock_date":true,)"
    R"("lock_mode":"mode","lock_range_end":200,"lock_range_start":100,"lock_show_times":true,)"
    R"("lock_zoom":"zoom","nickname":"nick","title":true,"width":600,"x_labels":true,)"
    R"("y_labels":true}],"_cid":"/graph/0b7e5e3c",)"
    R"("composites":[{"axis":"l","color":"#000","data_formula":"=A","hidden":false,)"
    R"("legend_formula":null,"name":"comp","stack":1}],)"
    R"("datapoints":[{"alpha":"0.3","axis":"r","vorn":"find:x","check_id":42,)"
    R"("color":"#111","data_formula":null,"derive":"gauge","hidden":true,)"
    R"("legend_formula":"=B","metric_name":"m","metric_type":"numeric","name":"dp",)"
    R"("search":null,"stack":null},{"axis":"l","data_formula":null,"derive":false,)"
    R"("hidden":false,"legend_formula":null,"name":"dp2","search":"s","stack":0}],)"
    R"("description":"desc","guides":[{"color":"#222","data_formula":"=C","hidden":false,)"
    R"("legend_formula":null,"name":"guide"}],"line_style":"stepped",)"
    R"("logarithmic_left_y":"10","logarithmic_right_y":"-2","max_left_y":"100.5",)"
    R"("max_right_y":"2.5","metric_clusters":[{"aggregate_function":"sum","axis":"l",)"
    R"("color":"#333","data_formula":null,"hidden":false,"legend_formula":null,)"
    R"("metric_cluster":"/metric_cluster/9","name":"mc","stack":0}],"min_left_y":"0",)"
    R"("min_right_y":"-1.25","notes":"n","overlay_sets":{"abcdef":{"overlays":{"ov1":{)"
    R"("data_opts":{"alerts":"1","array_output":"2","base_period":"3","delay":"4",)"
    R"("extension":"5","graph_title":"6","graph_id":"7","in_percent":"8","inverse":"9",)"
    R"("method":"10","model":"11","model_end":"12","model_period":"13","model_relative":"14",)"
    R"("out":"15","prequel":"16","presets":"17","quantiles":"18","season_length":"19",)"
    R"("sensitivity":"20","single_value":"21","target_period":"22","time_offset":"23",)"
    R"("time_shift":"24","transform":"25","version":"26","window":"27","x_shift":"28"},)"
    R"("id":"ov1","title":"t","ui_specs":{"decouple":true,"id":"ov1","label":"lbl",)"
    R"("type":"comparison","z":"-1"}}},"title":"set"},"zzzzzz":{"overlays":{},"title":""}},)"
    R"("style":"line","tags":["a:b"],"title":"T"})";

TEST(GraphRecord, AFetchedGraphRoundTripsComplete) {
  Graph g = MustDecode<Graph>(kFullGraph);
  // A member that is dropped, renamed or moved on the way breaks this equality. Two fields swapped
  // in the member table would still pass, because the swap cancels out between decoding and
  // encoding, so the fields are also read directly below.
  EXPECT_EQ(MustEncode(g), kFullGraph);

  // Spot checks that members land in the fields of their names.
  ASSERT_EQ(g.AccessKeys->size(), 1u);
  EXPECT_EQ((*g.AccessKeys)[0].LockRangeStart, 100u);
  EXPECT_EQ((*g.AccessKeys)[0].LockRangeEnd, 200u);
  // Axis values travel as text: "-2" in the JSON becomes the number -2 here.
  EXPECT_EQ(g.LogRightY, -2);
  EXPECT_EQ(g.MaxLeftY, 100.5);
  // Zero is a real limit and must stay distinct from an axis that was not set.
  EXPECT_EQ(g.MinLeftY, 0.0);
  EXPECT_EQ(g.MinRightY, -1.25);
  ASSERT_EQ(g.Datapoints->size(), 2u);
  EXPECT_EQ((*g.Datapoints)[0].VORN, "find:x");
  // Derive holds an open value because its type varies: the first datapoint has the text "gauge",
  // the second the bool false.
  EXPECT_EQ((*g.Datapoints)[1].Derive, OpenValue(false));
  EXPECT_EQ((*g.Datapoints)[1].Stack, 0u);
  ASSERT_TRUE(g.OverlaySets.has_value());
  // Each at() throws when its key is missing, which fails the test instead of reading a wrong
  // entry.
  const GraphOverlay& ov = g.OverlaySets->at("abcdef").Overlays->at("ov1");
  EXPECT_EQ(ov.DataOpts.GraphTitle, "6");
  // The JSON member is called graph_id, so here the names differ and only the value "7" shows that
  // the two belong together.
  EXPECT_EQ(ov.DataOpts.GraphUUID, "7");
  EXPECT_EQ(ov.DataOpts.XShift, "28");
  EXPECT_EQ(ov.UISpecs.Z, "-1");
}

TEST(GraphRecord, Encodings) {
  struct Case {
    const char* name;
    Graph graph;
    std::string json;
  };
  // Starts each case from NewGraph(), so an expected text differs from the "new" case only by what
  // the change sets. The null line_style and style appear in each text for that reason.
  auto with = [](auto change) {
    Graph g = NewGraph();
    change(g);
    return g;
  };
  const Case cases[] = {
      {"new", NewGraph(), R"({"line_style":null,"style":null})"},
      {"axes as text", with([](Graph& g) {
         g.LogLeftY = 10;
         g.MaxRightY = 2.5;
         // Only an absent axis is left out, so a zero is written as "0".
         g.MinLeftY = 0;
       }),
       R"({"line_style":null,"logarithmic_left_y":"10","max_right_y":"2.5",)"
       R"("min_left_y":"0","style":null})"},
      {"overlay sets present and empty", with([](Graph& g) { g.OverlaySets.emplace(); }),
       R"({"line_style":null,"overlay_sets":{},"style":null})"},
      {"an overlay with nothing set", with([](Graph& g) {
         GraphOverlaySet set;
         // Makes the map present but empty. The set stored under "j" skips this step and is
         // written with "overlays":null.
         set.Overlays.emplace();
         (*set.Overlays)["o"] = GraphOverlay{};
         // The optional has to hold a map before it can be indexed. Keys come out sorted, so "j"
         // is written before "k" although it is added later.
         g.OverlaySets.emplace();
         (*g.OverlaySets)["k"] = set;
         (*g.OverlaySets)["j"] = GraphOverlaySet{};
       }),
       R"({"line_style":null,"overlay_sets":{"j":{"overlays":null,"title":""},)"
       R"("k":{"overlays":{"o":{"data_opts":{},"ui_specs":{}}},"title":""}},"style":null})"},
      {"datapoints", with([](Graph& g) {
         GraphDatapoint nothing;
         GraphDatapoint stored;
         // False and the empty text below are set values, so the second datapoint writes derive
         // and vorn. The first never set them and leaves both out.
         stored.Derive = false;
         stored.VORN = "";
         g.Datapoints = std::vector<GraphDatapoint>{nothing, stored};
       }),
       R"({"datapoints":[{"data_formula":null,"hidden":false,"legend_formula":null,)"
       R"("name":"","search":null,"stack":null},{"vorn":"","data_formula":null,)"
       R"("derive":false,"hidden":false,"legend_formula":null,"name":"","search":null,)"
       R"("stack":null}],"line_style":null,"style":null})"},
      {"empty metric cluster and guide", with([](Graph& g) {
         // Creates one element with default fields in each list, which shows what each type writes
         // when nothing is set. A composite keeps its empty axis and color, a metric cluster
         // leaves them out, and an access key shrinks to {}.
         g.MetricClusters = std::vector<GraphMetricCluster>(1);
         g.Guides = std::vector<GraphGuide>(1);
         g.Composites = std::vector<GraphComposite>(1);
         g.AccessKeys = std::vector<GraphAccessKey>(1);
       }),
       R"({"access_keys":[{}],"composites":[{"axis":"","color":"","data_formula":null,)"
       R"("hidden":false,"legend_formula":null,"name":"","stack":null}],)"
       R"("guides":[{"color":"","data_formula":null,"hidden":false,"legend_formula":null,)"
       R"("name":""}],"line_style":null,"metric_clusters":[{"data_formula":null,)"
       R"("hidden":false,"legend_formula":null,"stack":null}],"style":null})"},
  };
  for (const Case& c : cases) EXPECT_EQ(MustEncode(c.graph), c.json) << c.name;
}

TEST(GraphRecord, OverlaySetsPresenceSurvivesDecoding) {
  EXPECT_FALSE(MustDecode<Graph>("{}").OverlaySets.has_value());
  // Null and a missing member both leave the optional empty, while {} makes it present. Together
  // with the encoding case above, an empty object from the service goes back as an empty object.
  EXPECT_FALSE(MustDecode<Graph>(R"({"overlay_sets":null})").OverlaySets.has_value());
  Graph g = MustDecode<Graph>(R"({"overlay_sets":{}})");
  ASSERT_TRUE(g.OverlaySets.has_value());
  EXPECT_THAT(*g.OverlaySets, IsEmpty());
}

class GraphEndpointTest : public ::testing::Test {
 protected:
  // Declared ahead of the client, which is built from it.
  FakeService service_;
  std::shared_ptr<API> client_ = service_.Client();
};

TEST_F(GraphEndpointTest, BareAxisNumbersFailTheDecoding) {
  // These six members are accepted only in text form. Each is tried as a bare 0, for example
  // {"max_left_y":0}, first in a single graph and then in a list.
  for (const char* member : {"logarithmic_left_y", "logarithmic_right_y", "max_left_y",
                             "max_right_y", "min_left_y", "min_right_y"}) {
    std::string reply = std::string(R"({")") + member + R"(":0})";
    service_.Reply(200, reply);
    Result<Graph> one = FetchGraph(*client_, "1");
    ASSERT_FALSE(one.ok()) << member;
    EXPECT_THAT(one.status().message(), StartsWith("parsing graph: ")) << member;
    EXPECT_THAT(one.status().message(), HasSubstr(member));
    // One graph that cannot be read fails the whole list; no partial result is returned.
    service_.Reply(200, "[" + reply + "]");
    Result<std::vector<Graph>> all = FetchGraphs(*client_);
    ASSERT_FALSE(all.ok()) << member;
    EXPECT_THAT(all.status().message(), StartsWith("parsing graphs: ")) << member;
  }
  // The text form is right here, but the logarithmic axes take whole numbers only. The minimum and
  // maximum axes do accept fractions, such as "100.5" in the full graph.
  service_.Reply(200, R"({"logarithmic_left_y":"1.5"})");
  EXPECT_FALSE(FetchGraph(*client_, "1").ok()) << "a fraction for an integer axis";
  service_.Reply(200, R"({"max_left_y":"high"})");
  EXPECT_FALSE(FetchGraph(*client_, "1").ok()) << "text that is no number";
}

TEST_F(GraphEndpointTest, FetchPaths) {
  ASSERT_TRUE(FetchGraph(*client_, "1234").ok());
  ASSERT_TRUE(FetchGraph(*client_, "/graph/1234").ok());
  // The leading slash marks this as a complete CID, so no prefix is added and the wrong path is
  // refused before a request is made. That is why only two requests are expected below.
  Result<Graph> wrong = FetchGraph(*client_, "/graphs/1");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.status().message(), "invalid graph CID (/graphs/1)");
  EXPECT_THAT(service_.requests(), ElementsAre("GET /graph/1234", "GET /graph/1234"));
}

TEST_F(GraphEndpointTest, UpdateSendsTheWholeGraphBack) {
  Graph g = MustDecode<Graph>(kFullGraph);
  service_.Reply(200, kFullGraph);
  // The PUT path comes from the CID inside the decoded graph. Equal bodies then prove that
  // fetching a graph and sending it back loses no member.
  Result<Graph> r = UpdateGraph(*client_, &g);
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_THAT(service_.requests(), ElementsAre("PUT /graph/0b7e5e3c"));
  EXPECT_EQ(service_.seen()[0].body, kFullGraph);
}

}  // namespace
}  // namespace api
