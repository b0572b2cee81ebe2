/*
 * Checks the graph resource in stages: a configuration turned into the record that is sent, the
 * rules that refuse a configuration, and the handlers run against a test server. The build and
 * rule tests need no server: recordOf plans a configuration, parses it into a quorvaneGraph and
 * returns its JSON. The GraphService tests seed or create objects on the fixture's server, call
 * the handlers with meta_, then compare resource data, stored objects and request bodies. Three
 * forms of a value recur, as written, as sent and as read back, and plan and state must keep the
 * first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "alerting_test_util.h"
#include "quorvane/resource_quorvane_graph.h"
#include "quorvane/resource_quorvane_metric_cluster.h"
#include "quorvane/resource_quorvane_worksheet.h"

namespace quorvane {
namespace {

using framework::Value;
using nlohmann::json;
using testing_util::planned;
using testing_util::validationErrors;

// Built once and never destroyed: the static pointer to a heap shared_ptr leaves nothing to tear
// down at exit, so the reference stays valid for the whole run.
const framework::Resource& graph() {
  static const auto* const r = new std::shared_ptr<framework::Resource>(resourceGraph());
  return **r;
}

// A ParseConfig error is handed back as the result, so ValidateRules can compare its message.
// Schema validation is no gate here: RecordJSON gets a record for a max of "x", though the schema
// wants a number there.
qv::Result<json> recordOf(const std::string& config) {
  auto d = planned(graph(), config);
  quorvaneGraph g = newGraph();
  QV_RETURN_IF_ERROR(g.ParseConfig(d.get()));
  // The cast picks the api::Graph view of g by reference, so the encoder works on the API record
  // without a copy.
  auto text = api::json::Encode(static_cast<const api::Graph&>(g));
  EXPECT_TRUE(text.ok());
  // Parsed again so that callers compare JSON values: key order and spacing in the expected text
  // do not matter.
  return json::parse(*text);
}

TEST(GraphBuild, RecordJSON) {
  struct Case {
    std::string config;
    std::string want;
  };
  // Traced for the first case: "/check/12" becomes the number 12, axis "right" becomes "r" and the
  // unset alpha becomes the string "0". In the second, an empty left min leaves out min_left_y
  // altogether, while an empty right logarithmic and the right max "x", which is no number, both
  // go as "0". The cluster names no axis and goes as "l".
  const std::vector<Case> cases = {
      // Defaults: stepped, line; empty alpha goes as "0"; no function as false.
      {R"({"name": "g", "metric": [{"metric_type": "numeric", "check": "/check/12",
           "metric_name": "cpu", "axis": "right", "color": "#aabbcc"}]})",
       R"({"datapoints":[{"alpha":"0","axis":"r","check_id":12,"color":"#aabbcc",
           "data_formula":null,"derive":false,"hidden":false,"legend_formula":null,
           "metric_name":"cpu","metric_type":"numeric","name":"","search":null,"stack":null}],
           "line_style":"stepped","style":"line","title":"g"})"},
      // Axis bounds: integer and float; empty max sends none; tags as written.
      {R"({"name": "g", "left": {"logarithmic": "10", "max": "100.5", "min": ""},
           "right": {"logarithmic": "", "max": "x"}, "tags": ["Env:Prod"],
           "metric_cluster": [{"name": "c", "query": "/metric_cluster/3", "color": "#000000",
                               "aggregate": "sum"}],
           "guide": [{"hidden": true, "name": "limit", "formula": "90"}]})",
       R"({"line_style":"stepped","style":"line","title":"g",
           "logarithmic_left_y":"10","max_left_y":"100.5","logarithmic_right_y":"0",
           "max_right_y":"0","tags":["Env:Prod"],
           "metric_clusters":[{"aggregate_function":"sum","axis":"l","color":"#000000",
             "data_formula":null,"hidden":false,"legend_formula":null,
             "metric_cluster":"/metric_cluster/3","name":"c","stack":null}],
           "guides":[{"color":"","data_formula":"90","hidden":true,"legend_formula":null,
             "name":"limit"}]})"},
  };
  for (const auto& c : cases) {
    auto got = recordOf(c.config);
    // A refused configuration ends the test, since *got below needs a value; a mere mismatch lets
    // the later cases run.
    ASSERT_TRUE(got.ok()) << got.status().message();
    EXPECT_EQ(*got, json::parse(c.want)) << c.config << "\n" << got->dump();
  }
}

TEST(GraphBuild, ValidateRules) {
  struct Case {
    std::string config;
    std::string want;
  };
  // check and metric_name are a pair: the first two cases set one without the other, and each
  // message names the absent one. A text metric passes with neither, as the last case shows, but
  // may not carry a function. The messages are compared whole, with the block's index and name.
  const std::vector<Case> cases = {
      {R"({"name": "g", "metric": [{"metric_type": "numeric", "check": "/check/12",
           "name": "m"}]})",
       "Error with metric[0] name=\"m\": check is set, missing attribute metric_name must also "
       "be set"},
      {R"({"name": "g", "metric": [{"metric_type": "numeric", "vorn": "q", "metric_name": "x",
           "name": "m"}]})",
       "Error with metric[0] name=\"m\": metric_name is set, missing attribute check must also "
       "be set"},
      {R"({"name": "g", "metric": [{"metric_type": "text", "function": "gauge", "name": "t"}]})",
       "Error with metric[0] (name=\"t\"): attribute \"function\" is mutually exclusive when "
       "metric_type=\"text\""},
      {R"({"name": "g", "metric_cluster": [{"name": "c"}]})",
       "Error with metric_cluster[0] name=\"c\": color is a required attribute for graphs with "
       "aggregate set"},
      {R"({"name": "g", "metric": [{"metric_type": "text", "name": "t"}]})", ""},
  };
  // Refused at apply by the record's rules and, with the same message, at plan.
  for (const auto& c : cases) {
    // Each case takes both paths, ParseConfig through recordOf and validation at plan, so a rule
    // held by just one of them fails here.
    auto got = recordOf(c.config);
    std::vector<std::string> errs = validationErrors(graph(), c.config);
    if (c.want.empty()) {
      EXPECT_TRUE(got.ok()) << got.status().message();
      // gtest evaluates the streamed text only when the expectation fails, so errs[0] is not
      // touched while the list is empty.
      EXPECT_TRUE(errs.empty()) << c.config << ": " << errs[0];
    } else {
      EXPECT_EQ(got.status().message(), c.want) << c.config;
      // Validation may report several errors, so the message is looked for anywhere in the list,
      // not just at the front.
      EXPECT_NE(std::find(errs.begin(), errs.end(), c.want), errs.end())
          << c.config << ": " << testing::PrintToString(errs);
    }
  }
}

TEST(GraphSchema, Validation) {
  struct Case {
    std::string config;
    std::string want;  // a fragment of the first error; empty: passes
  };
  // Only the first error is compared, so a new config should break a single rule or its result
  // depends on the order of the checks. Alpha shows both ends of its range: "0" and "1" pass
  // beside "0.5", while "1.5" is refused. logarithmic must be a whole number where max and min
  // take a number, so "1e1" is refused although it equals ten.
  const std::vector<Case> cases = {
      {R"({"name": "g", "left": {"maximum": "1"}})", "Invalid axis option specified: \"maximum\""},
      // Read back as numbers: anything else would never match.
      {R"({"name": "g", "left": {"logarithmic": ""}})",
       "Invalid axis option logarithmic specified (\"\"): must be a whole number"},
      {R"({"name": "g", "right": {"logarithmic": "1e1"}})",
       "Invalid axis option logarithmic specified (\"1e1\"): must be a whole number"},
      {R"({"name": "g", "left": {"max": "ten"}})",
       "Invalid axis option max specified (\"ten\"): must be a number"},
      {R"({"name": "g", "left": {"min": ""}})",
       "Invalid axis option min specified (\"\"): must be a number"},
      {R"({"name": "g", "metric_cluster": [{"name": "c", "axis": "top", "color": "#000000"}]})",
       "Invalid \"axis\" specified: \"top\" not found in list"},
      {R"({"name": "g", "metric": [{"metric_type": "numeric", "axis": "up"}]})",
       "Invalid \"axis\" specified: \"up\""},
      {R"({"name": "g", "metric": [{"metric_type": "numeric", "color": "red"}]})",
       "Invalid color specified (\"red\"): expected a colour, \"#\" and six hexadecimal digits "
       "(\"#4a00e0\")"},
      // An opacity the service keeps as written.
      {R"({"name": "g", "metric": [{"metric_type": "numeric", "alpha": "half"}]})",
       "Invalid alpha specified (\"half\"): expected an opacity, a number from 0 to 1 (\"0.5\")"},
      {R"({"name": "g", "metric": [{"metric_type": "numeric", "alpha": "1.5"}]})",
       "Invalid alpha specified (\"1.5\")"},
      {R"({"name": "g", "metric": [{"metric_type": "numeric", "alpha": "0.5"},
                                   {"metric_type": "numeric", "alpha": "1"},
                                   {"metric_type": "numeric", "alpha": "0"}]})",
       ""},
      {R"({"name": "g", "metric": [{"metric_type": "numeric", "stack": "one"}]})",
       "Invalid stack specified (\"one\"): expected a whole number, digits only (\"1\")"},
      {R"({"name": "g", "metric_cluster": [{"name": "c", "color": "#000000",
           "query": "cluster 1"}]})",
       "Invalid query specified (\"cluster 1\"): expected a metric cluster CID, "
       "\"/metric_cluster/<id>\""},
      {R"({"name": ""})", "Invalid name specified (\"\"): expected a text that is not empty"},
      // "" sends no function and reads back as none: not a function the
      // service keeps, so it could never be planned as written.
      {R"({"name": "g", "metric": [{"metric_type": "numeric", "function": ""}]})",
       "Invalid \"function\" specified: \"\" not found in list (one of \"counter\", "
       "\"derive\", \"gauge\")"},
      // Sent as check 0: no check at all.
      {R"({"name": "g", "metric": [{"metric_type": "numeric", "check": "/check/web",
           "metric_name": "cpu"}]})",
       "Invalid check specified (\"/check/web\"): expected \"/check/\" and the check's number"},
  };
  for (const auto& c : cases) {
    auto errs = validationErrors(graph(), c.config);
    if (c.want.empty()) {
      EXPECT_TRUE(errs.empty()) << c.config << ": " << errs[0];
      continue;
    }
    // Guards errs[0] below: a config that is wrongly accepted ends the test here instead of
    // reading past an empty list.
    ASSERT_FALSE(errs.empty()) << c.config;
    EXPECT_NE(errs[0].find(c.want), std::string::npos) << errs[0];
  }
  // Pins the exact wording that users see; the descriptions test asks just that some text is
  // there.
  EXPECT_EQ(graph().Schema.at("line_style")->Description,
            "How the line should change between point. A string containing either 'stepped', "
            "'interpolated' or null.");
}

// Plain decimal digits, with no exponent and no trailing zeros: 1e21 is spelled out as a 1 and 21
// zeros. The same plain form is seen on the wire further down, where a max of "1e3" is sent as
// "1000".
TEST(GraphFormat, AxisFloats) {
  EXPECT_EQ(formatAxisFloat(100), "100");
  EXPECT_EQ(formatAxisFloat(0.25), "0.25");
  EXPECT_EQ(formatAxisFloat(100.5), "100.5");
  EXPECT_EQ(formatAxisFloat(1e21), "1000000000000000000000");
  EXPECT_EQ(formatAxisFloat(-0.001), "-0.001");
}

// Adds nothing of its own: the name groups the tests, and the base fixture supplies the server and
// the meta_ that the handlers take.
class GraphService : public testing_util::ServiceFixture {};

TEST_F(GraphService, ReadMapsRecordBack) {
  // Seeded into the service rather than made by graphCreate, so the read is tested on its own,
  // also on an empty cluster axis and a guide without a formula.
  const std::string cid = put("graph", R"({"title": "g", "description": " d ",
      "max_left_y": "100.5", "logarithmic_left_y": "10", "tags": ["Env:Prod"],
      "datapoints": [{"alpha": "0", "axis": "r", "check_id": 12, "metric_name": "cpu",
                      "metric_type": "numeric", "derive": "gauge", "hidden": true, "stack": 2,
                      "color": ""},
                     {"alpha": "0.5", "axis": "l", "derive": false, "metric_type": "text"}],
      "metric_clusters": [{"aggregate_function": "none", "axis": "", "color": "#000000",
                           "data_formula": "", "legend_formula": "x", "stack": 1,
                           "metric_cluster": "/metric_cluster/3", "name": "c"}],
      "guides": [{"color": "", "hidden": true, "name": "limit"}]})");
  // Starts from the identifier alone, so the values found below were put there by the read.
  auto d = testing_util::idOnly(graph(), cid);
  qv::Status s = graphRead(d.get(), meta_);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(d->Get("description"), Value("d"));
  EXPECT_EQ(d->Get("left.max"), Value("100.5"));
  EXPECT_EQ(d->Get("left.logarithmic"), Value("10"));
  EXPECT_EQ(d->Get("metric.0.axis"), Value("right"));
  EXPECT_EQ(d->Get("metric.0.check"), Value("/check/12"));
  // Alpha "0" reads back as empty, the reverse of the build, where an unset alpha is sent as "0";
  // a configuration without alpha thus sees no difference after a read. The "0.5" of the second
  // datapoint is kept.
  EXPECT_EQ(d->Get("metric.0.alpha"), Value(""));
  // active is the opposite of the record's hidden, so hidden true gives false. A guide's hidden,
  // checked below, is copied as it stands.
  EXPECT_EQ(d->Get("metric.0.active"), Value(false));
  EXPECT_EQ(d->Get("metric.0.function"), Value("gauge"));
  EXPECT_EQ(d->Get("metric.0.stack"), Value("2"));
  EXPECT_EQ(d->Get("metric.1.alpha"), Value("0.5"));
  // derive holds either a function's name or the boolean false, and false reads as no function.
  EXPECT_EQ(d->Get("metric.1.function"), Value(""));
  // An empty axis in the record reads as left, which agrees with the "l" sent for a cluster that
  // names none.
  EXPECT_EQ(d->Get("metric_cluster.0.axis"), Value("left"));
  EXPECT_EQ(d->Get("guide.0.hidden"), Value(true));
  // Asserted rather than expected, because List()[0] below needs an element.
  ASSERT_EQ(d->Get("tags").AsSet().Len(), 1);
  EXPECT_EQ(d->Get("tags").AsSet().List()[0], Value("env:prod"));
}

TEST_F(GraphService, ReadFailuresWriteNothing) {
  struct Case {
    std::string body;
    std::string want;
  };
  // Both bodies have a good title and one datapoint that cannot be converted. An unknown axis
  // letter and an absent derive, reported as <nil>, are errors rather than defaults, since a
  // guessed value would end up in state.
  const std::vector<Case> cases = {
      {R"({"title": "g", "datapoints": [{"axis": "x", "derive": false}]})",
       "PROVIDER BUG: Unsupported axis type \"x\""},
      {R"({"title": "g", "datapoints": [{"axis": "l"}]})",
       "PROVIDER BUG: Unsupported type for derive: <nil>"},
  };
  for (const auto& c : cases) {
    const std::string cid = put("graph", c.body);
    auto d = testing_util::idOnly(graph(), cid);
    EXPECT_EQ(graphRead(d.get(), meta_).message(), c.want);
    // The title "g" would show here if the read set fields before it had converted the datapoints.
    EXPECT_EQ(d->Get("name"), Value(""));
  }
}

// A value the service gives back in another form is planned and stored as
// written, so another resource reading it in the same apply gets what the
// configuration says; what is sent is the configured value.
TEST_F(GraphService, WrittenFormPlannedAndStored) {
  struct Case {
    std::string config;
    std::string key;  // planned, and read back in the service's form
    Value written, read;
    std::string sent;  // the record's field, as JSON
    std::string wantSent;
  };
  // Traced for stack "01": planned and stored as "01", sent as the number 1, read back as "1".
  // "000" is the edge where the number is 0 and must still be sent, not dropped as unset. "12" has
  // the same text in both forms and must pass through unchanged. The description goes out with its
  // space and newline; the trimmed form appears on the way back.
  const std::vector<Case> cases = {
      {R"({"name": "g", "metric": [{"metric_type": "numeric", "stack": "01"}]})", "metric.0.stack",
       Value("01"), Value("1"), "/datapoints/0/stack", "1"},
      {R"({"name": "g", "metric": [{"metric_type": "numeric", "stack": "000"}]})", "metric.0.stack",
       Value("000"), Value("0"), "/datapoints/0/stack", "0"},
      {R"({"name": "g", "metric": [{"metric_type": "numeric", "stack": "12"}]})", "metric.0.stack",
       Value("12"), Value("12"), "/datapoints/0/stack", "12"},
      {R"({"name": "g", "metric": [{"metric_type": "numeric", "check": "/check/007",
           "metric_name": "cpu"}]})",
       "metric.0.check", Value("/check/007"), Value("/check/7"), "/datapoints/0/check_id", "7"},
      {R"({"name": "g", "metric": [{"metric_type": "numeric", "alpha": "0"}]})", "metric.0.alpha",
       Value("0"), Value(""), "/datapoints/0/alpha", "\"0\""},
      {R"({"name": "g", "left": {"max": "1e3", "min": "0.10"}})", "left.max", Value("1e3"),
       Value("1000"), "/max_left_y", "\"1000\""},
      {R"({"name": "g", "description": " d\n"})", "description", Value(" d\n"), Value("d"),
       "/description", "\" d\\n\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    auto d = planned(graph(), c.config);
    ASSERT_TRUE(graphCreate(d.get(), meta_).ok());
    // plannedValue works from the configuration, while d, after graphCreate, holds the service's
    // form. storedValue sets the two against each other and must come out with the written text,
    // which is why all three are compared.
    EXPECT_EQ(testing_util::plannedValue(graph(), c.config, c.key), c.written);
    EXPECT_EQ(d->Get(c.key), c.read);
    EXPECT_EQ(testing_util::storedValue(graph(), c.config, *d, c.key), c.written);
    // The cases share one server, so back() picks the body that this case has just posted.
    // Comparing dump() keeps types apart: the number 1 prints as 1, the text as "1" with its
    // quotes.
    EXPECT_EQ(bodies("POST").back()[json::json_pointer(c.sent)].dump(), c.wantSent);
  }
}

// The resources whose tags read back lower-cased plan and store them as
// written, and send them as written.
TEST_F(GraphService, TagsPlannedAndStoredAsWritten) {
  struct Case {
    std::shared_ptr<framework::Resource> (*resource)();
    std::string kind;
    std::string config;
  };
  const std::vector<Case> cases = {
      {resourceGraph, "graph", R"({"name": "g", "tags": ["Env:Prod", "team:web"]})"},
      {resourceWorksheet, "worksheet", R"({"title": "w", "tags": ["Env:Prod", "team:web"]})"},
      {resourceMetricCluster, "metric_cluster",
       R"({"name": "c", "query": [{"definition": "cpu", "type": "average"}],
           "tags": ["Env:Prod", "team:web"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto r = c.resource();
    // A set promises no useful order, so both sides are compared sorted by text. "E" and "e" both
    // come before "t" in ASCII, so the expected lists keep one order in the written and the
    // lower-cased form.
    auto sorted = [](const Value& tags) {
      std::vector<Value> got = tags.AsSet().List();
      std::sort(got.begin(), got.end(),
                [](const Value& a, const Value& b) { return a.AsString() < b.AsString(); });
      return got;
    };
    const std::vector<Value> written{Value("Env:Prod"), Value("team:web")};
    EXPECT_EQ(sorted(testing_util::plannedValue(*r, c.config, "tags")), written);
    auto d = planned(*r, c.config);
    qv::Status s = r->Create(d.get(), meta_);
    ASSERT_TRUE(s.ok()) << s.message();
    // Each case uses another kind, so the first object of the kind is the one just created.
    json sent = objects(c.kind)[0]["tags"];
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, json::parse(R"(["Env:Prod", "team:web"])"));
    // The resource data holds the lower-cased form after the create; the next check shows that the
    // stored state goes back to the written one.
    EXPECT_EQ(sorted(d->Get("tags")), (std::vector<Value>{Value("env:prod"), Value("team:web")}));
    EXPECT_EQ(sorted(testing_util::storedValue(*r, c.config, *d, "tags")), written);
  }
}

// The lifecycle every resource shares is lifecycle_test.cc's; this is what only
// the graph's update does.
TEST_F(GraphService, UpdateKeepsTheOverlaySetsTheServiceHolds) {
  auto d = planned(graph(), R"({"name": "g", "metric": [{"metric_type": "numeric",
      "check": "/check/1", "metric_name": "cpu"}]})");
  qv::Status s = graphCreate(d.get(), meta_);
  ASSERT_TRUE(s.ok()) << s.message();
  const std::string cid = d->Id();
  {
    // The overlay set is put in through the store, so it exists at the service while no
    // configuration mentions it. substr drops "/graph/" from the CID because Replace is given the
    // bare id.
    standin::Json cur = objects("graph")[0];
    cur["overlay_sets"] = standin::Json::parse(R"({"abcdef": {"title": "o", "overlays": {}}})");
    auto out = server_->store().Replace("graph", cid.substr(std::string("/graph/").size()), cur);
    ASSERT_EQ(out.status, 200);
  }
  // Planning with the CID ties the new configuration to the existing object.
  auto changed = planned(graph(), R"({"name": "g2"})", cid);
  s = graphUpdate(changed.get(), meta_);
  ASSERT_TRUE(s.ok()) << s.message();
  // Both checks are needed: the new title proves that the update went out, and the overlay set
  // proves that graphUpdate carried over what the service held. A body built from the
  // configuration alone would lack the set.
  EXPECT_EQ(objects("graph")[0]["title"], "g2");
  EXPECT_TRUE(objects("graph")[0]["overlay_sets"].contains("abcdef"))
      << standin::Dump(objects("graph")[0]);
}

TEST_F(GraphService, UpdateWritesNothingWhenTheFetchBeforeItFails) {
  const std::string cid = put("graph", R"({"title": "g",
      "overlay_sets": {"abcdef": {"title": "o", "overlays": {}}}})");
  // Answers a GET on this graph with status 400, so the fetch ahead of the PUT fails. The CID is
  // spliced between two raw strings to form the prefix.
  ASSERT_TRUE(server_->faults()
                  .Add(standin::Json::parse(R"({"faults": [{"prefix": ")" + cid +
                                            R"(", "method": "GET", "status": 400}]})"))
                  .ok());
  auto changed = planned(graph(), R"({"name": "g2"})", cid);
  qv::Status s = graphUpdate(changed.get(), meta_);
  // rfind with position 0 tests for a prefix; the cause that follows it is left open.
  EXPECT_EQ(s.message().rfind("unable to update graph \"" + cid + "\": ", 0), 0u) << s.message();
  // A failed fetch must stop the update, because a PUT without the fetched overlay sets would lose
  // them. This looks at the requests, the next two checks at the stored object.
  EXPECT_TRUE(bodies("PUT").empty());
  EXPECT_EQ(objects("graph")[0]["title"], "g");
  EXPECT_TRUE(objects("graph")[0]["overlay_sets"].contains("abcdef"));
}

}  // namespace
}  // namespace quorvane
