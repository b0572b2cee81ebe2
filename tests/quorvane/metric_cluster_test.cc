#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "alerting_test_util.h"
#include "quorvane/resource_quorvane_metric_cluster.h"

namespace quorvane {
namespace {

using framework::Value;
using nlohmann::json;
using testing_util::planned;
using testing_util::validationErrors;

// Built on first use and never freed: the pointer is static, so the returned reference stays valid
// for the whole run and no destructor runs at exit. The tests share this one definition and must
// not change it.
const framework::Resource& metricCluster() {
  static const auto* const r = new std::shared_ptr<framework::Resource>(resourceMetricCluster());
  return **r;
}

// Follows the path a create takes up to the request: plan the config, parse it into the cluster,
// encode it. The cast to the api type picks the encoder of the record itself, and the parsed
// result lets tests compare content rather than spacing or key order.
json recordOf(const std::string& config) {
  auto d = planned(metricCluster(), config);
  quorvaneMetricCluster mc;
  qv::Status s = mc.ParseConfig(d.get());
  EXPECT_TRUE(s.ok()) << s.message();
  auto text = api::json::Encode(static_cast<const api::MetricCluster&>(mc));
  EXPECT_TRUE(text.ok());
  return json::parse(*text);
}

TEST(MetricClusterBuild, RecordJSON) {
  struct Case {
    std::string config;
    std::string want;
  };
  // The configured "definition" is sent as "query", and the "query" blocks as the list "queries".
  // Tag case is left alone on the way out: "Env:Prod" is sent as written.
  const std::vector<Case> cases = {
      {R"({"name": "web", "description": "all web", "tags": ["Env:Prod", "a:b"],
           "query": [{"definition": "*`cpu`", "type": "average"}]})",
       R"({"description":"all web","name":"web",
           "queries":[{"query":"*`cpu`","type":"average"}],"tags":["Env:Prod","a:b"]})"},
      // An empty description stays empty; no tags are sent as none.
      {R"({"name": "x", "description": "", "query": [{"definition": "m", "type": "count"}]})",
       R"({"description":"","name":"x","queries":[{"query":"m","type":"count"}],"tags":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(recordOf(c.config), json::parse(c.want)) << c.config;
}

TEST(MetricClusterSchema, Validation) {
  struct Case {
    std::string config;
    std::string want;  // the first error; empty: passes
  };
  const std::vector<Case> cases = {
      {R"({"name": "x", "query": [{"definition": "m", "type": "derive2_stddev"}]})", ""},
      // Sent as "" and kept so.
      {R"({"name": "x", "description": "", "query": [{"definition": "m", "type": "count"}]})", ""},
      // Refused at apply too, with this message.
      {R"({"name": "x"})", "there must be at least one stream group query present"},
      {R"({"name": "x", "query": [{"definition": "", "type": "count"}]})",
       "Invalid definition specified (\"\"): expected a query that is not empty"},
      {R"({"name": "x", "query": [{"definition": "m", "type": "sum"}]})",
       "Invalid \"type\" specified: \"sum\" not found in list (one of "
       "\"average\", \"count\", \"counter\", \"counter2\", \"counter2_stddev\", "
       "\"counter_stddev\", \"derive\", \"derive2\", \"derive2_stddev\", \"derive_stddev\", "
       "\"histogram\", \"stddev\", \"text\")"},
      {R"({"name": "x", "tags": ["nocategory"], "query": [{"definition": "m", "type": "count"}]})",
       "tag \"nocategory\" is missing a category"},
  };
  for (const auto& c : cases) {
    auto errs = validationErrors(metricCluster(), c.config);
    if (c.want.empty()) {
      // errs[0] is evaluated just when the expectation fails, so a passing case does not index an
      // empty list.
      EXPECT_TRUE(errs.empty()) << c.config << ": " << errs[0];
      continue;
    }
    // Has to be an ASSERT: the next line reads errs[0], which does not exist when the list is
    // empty.
    ASSERT_FALSE(errs.empty()) << c.config;
    // Looks for the wanted text anywhere in the first error, so text around it does not fail the
    // case.
    EXPECT_NE(errs[0].find(c.want), std::string::npos) << errs[0];
  }
}

TEST(MetricClusterSchema, EveryAttributeDescribed) {
  const auto& s = metricCluster().Schema;
  EXPECT_EQ(s.at("name")->Description, "The name of the metric cluster");
  EXPECT_EQ(s.at("query")->Description, "A metric cluster query definition");
  EXPECT_EQ(s.at("query")->ElemResource()->Schema.at("type")->Description,
            "The operation to perform on the matching metric streams");
}

// The text is the definition's length, a colon, the definition, then the type. Without the length,
// "acounter_" + "stddev" and "a" + "counter_stddev" would both read "acounter_stddev"; with it
// they are "9:acounter_stddev" and "1:acounter_stddev". A missing definition counts as empty and
// gives "0:count".
TEST(MetricClusterHash, CanonicalText) {
  struct Case {
    Value::Map element;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{{"definition", Value("cpu")}, {"type", Value("average")}}, "3:cpuaverage"},
      {{{"definition", Value("acounter_")}, {"type", Value("stddev")}}, "9:acounter_stddev"},
      {{{"definition", Value("a")}, {"type", Value("counter_stddev")}}, "1:acounter_stddev"},
      {{{"type", Value("count")}}, "0:count"},
  };
  for (const auto& c : cases) {
    Value v(c.element);
    EXPECT_EQ(metricClusterQueryHashText(v), c.text);
    // The set's key is the framework hash of exactly this text, so a change to the text changes
    // the key of every query.
    EXPECT_EQ(metricClusterQueryChecksum(v), framework::HashString(c.text));
  }
}

class MetricClusterService : public testing_util::ServiceFixture {};

// Stores the two queries whose joined texts are equal and expects both back. If the set keyed them
// by the plain join, they would fall together and the length would be 1.
TEST_F(MetricClusterService, ReadKeepsQueriesThatMerelyJoinAlike) {
  const std::string cid = put("metric_cluster", R"({"name": "n", "description": "d",
      "queries": [{"query": "acounter_", "type": "stddev"}, {"query": "a", "type": "counter_stddev"}],
      "tags": ["Env:Prod"]})");
  auto d = testing_util::idOnly(metricCluster(), "12");
  // Drops the "/metric_cluster/" prefix so that the read starts from the bare number, as a short
  // import would. The read must complete it: the id afterwards is the full cid again.
  d->SetId(cid.substr(std::string("/metric_cluster/").size()));
  ASSERT_TRUE(metricClusterRead(d.get(), meta_).ok());
  EXPECT_EQ(d->Id(), cid);
  Value q = d->Get("query");
  ASSERT_EQ(q.kind(), Value::Kind::kSet);
  EXPECT_EQ(q.AsSet().Len(), 2);
  EXPECT_EQ(d->Get("description"), Value("d"));
  Value tags = d->Get("tags");
  ASSERT_EQ(tags.kind(), Value::Kind::kSet);
  ASSERT_EQ(tags.AsSet().Len(), 1);
  // Tags are lowered on their way into the state, so the stored "Env:Prod" reads back as
  // "env:prod".
  EXPECT_EQ(tags.AsSet().List()[0], Value("env:prod"));
}

// The lifecycle itself is a row of lifecycle_test.cc.
TEST_F(MetricClusterService, UpdateWithoutQueryFailsUnwrappedAndSendsNothing) {
  auto d = planned(metricCluster(),
                   R"({"name": "web", "query": [{"definition": "cpu", "type": "average"}]})");
  ASSERT_TRUE(metricClusterCreate(d.get(), meta_).ok());
  // Planned with the id of the cluster just created, so the update has a real object it could
  // overwrite if it went on without a query.
  auto none = planned(metricCluster(), R"({"name": "web3"})", d->Id());
  EXPECT_EQ(metricClusterUpdate(none.get(), meta_).message(),
            "there must be at least one stream group query present");
  // The parse fails before the request, so no PUT body is recorded and the stored name stays "web"
  // rather than "web3".
  EXPECT_TRUE(bodies("PUT").empty());
  EXPECT_EQ(objects("metric_cluster")[0]["name"], "web");
}

// Same parse error as in the update, but create puts its own prefix before it. The id must stay
// empty, since a set id would mark the resource as created.
TEST_F(MetricClusterService, CreateWithoutQueryIsWrappedAndSendsNothing) {
  auto d = planned(metricCluster(), R"({"name": "x"})");
  qv::Status s = metricClusterCreate(d.get(), meta_);
  EXPECT_EQ(s.message(),
            "error parsing metric cluster schema during create: there must be at least one "
            "stream group query present");
  EXPECT_TRUE(bodies("POST").empty());
  EXPECT_EQ(d->Id(), "");
}

}  // namespace
}  // namespace quorvane
