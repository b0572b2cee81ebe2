// The lifecycle every resource built on a resource wrapper shares, as one table
// of cases run against the stand-in service: create, update, exists, delete,
// and the messages of each step once the object is gone. A resource joins
// with one row; what only it does stays in its own test file.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "alerting_test_util.h"
#include "quorvane/log.h"
#include "quorvane/resource_quorvane_check.h"
#include "quorvane/resource_quorvane_contact.h"
#include "quorvane/resource_quorvane_dashboard.h"
#include "quorvane/resource_quorvane_graph.h"
#include "quorvane/resource_quorvane_maintenance.h"
#include "quorvane/resource_quorvane_metric_cluster.h"
#include "quorvane/resource_quorvane_rule_set.h"
#include "quorvane/resource_quorvane_rule_set_group.h"
#include "quorvane/resource_quorvane_worksheet.h"

namespace quorvane {
namespace {

using testing_util::idOnly;
using testing_util::planned;

struct LifecycleCase {
  std::string name;
  std::function<std::shared_ptr<framework::Resource>()> resource;
  std::string kind;  // the service's object kind: CIDs read "/<kind>/<id>"
  std::string word;  // the object in the handlers' messages
  std::string create;
  std::string update;  // changes field to value at the service
  std::string field;
  std::string value;
  // The wrapper's own update message, followed by the CID; empty for a resource
  // without a wrapper, whose update passes the client's error unchanged, or
  // whose update of an object gone fails before it is sent (the graph's, at
  // the fetch that keeps its overlay sets; the rule set's, at the fetch that
  // looks for rules without an if block).
  std::string updateInner;
  // A read of an object gone at the service: an error, or (true) success with
  // the identifier cleared, so that Terraform drops it from state.
  bool goneReadClearsID = false;
};

std::string dashboard(const std::string& title) {
  return R"({"title": ")" + title + R"(", "grid_layout": {"width": 2, "height": 1},
      "options": [{}], "widget": [{"type": "chart", "widget_id": "w", "name": "n",
      "origin": "a0", "height": 1, "width": 1, "settings": [{}]}]})";
}

const std::vector<LifecycleCase>& cases() {
  static const auto* const c = new std::vector<LifecycleCase>{
      {"Worksheet", resourceWorksheet, "worksheet", "worksheet", R"({"title": "t"})",
       R"({"title": "t2", "graphs": ["/graph/9"]})", "title", "t2", "Unable to update worksheet "},
      {"MetricCluster", resourceMetricCluster, "metric_cluster", "metric cluster",
       R"({"name": "web", "query": [{"definition": "cpu", "type": "average"}]})",
       R"({"name": "web2", "query": [{"definition": "mem", "type": "count"}]})", "name", "web2",
       "Unable to update stream group "},
      {"Dashboard", resourceDashboard, "dashboard", "dashboard", dashboard("t"), dashboard("t2"),
       "title", "t2", "Unable to update dashboard "},
      {"Graph", resourceGraph, "graph", "graph", R"({"name": "g"})", R"({"name": "g2"})", "title",
       "g2", ""},
      {"ContactGroup", resourceContactGroup, "contact_group", "contact group", R"({"name": "ops"})",
       R"({"name": "renamed", "email": [{"address": "a@b"}]})", "name", "renamed", ""},
      {"RuleSet", resourceRuleSet, "rule_set", "rule set",
       R"({"check": "/check/1", "metric_name": "m", "if": [{"value": [{"max_value": "10"}]}]})",
       R"({"check": "/check/1", "metric_name": "m", "notes": "n2",
           "if": [{"value": [{"max_value": "20"}]}]})",
       "notes", "n2", ""},
      {"RuleSetGroup", resourceRuleSetGroup, "rule_set_group", "rule set group",
       R"({"name": "g", "formula": [{"expression": "A", "raise_severity": 2, "wait": 5}],
           "condition": [{"index": 1, "rule_set": "/rule_set/1", "matching_severities": ["1"]}]})",
       R"({"name": "h", "formula": [{"expression": "A", "raise_severity": 2, "wait": 5}],
           "condition": [{"index": 1, "rule_set": "/rule_set/1", "matching_severities": ["1"]}]})",
       "name", "h", "Unable to update rule set group "},
      {"Maintenance", resourceMaintenance, "maintenance", "maintenance",
       R"({"target": "web01", "severities": ["2"], "start": "2020-01-01T00:00:00Z",
           "stop": "2020-01-02T00:00:00Z"})",
       R"({"check": "/check/1", "severities": ["4"], "start": "2020-01-01T00:00:00Z",
           "stop": "2020-01-02T00:00:00Z"})",
       "item", "/check/1", "Unable to update maintenance "},
      {"Check", resourceCheck, "check_bundle", "check",
       R"({"name": "c", "collector": [{"id": "/broker/1"}], "http": [{"url": "https://h/"}], "metric": [{"name": "a", "type": "text"}]})",
       R"({"name": "c2", "collector": [{"id": "/broker/1"}], "http": [{"url": "https://h/"}], "metric": [{"name": "a", "type": "text"}]})",
       "display_name", "c2", "Unable to update check bundle ", true},
  };
  return *c;
}

// The rule set and rule set group log their records; the table keeps quiet.
class Lifecycle : public testing_util::ServiceFixture,
                  public ::testing::WithParamInterface<LifecycleCase> {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    setLogSinkForTesting([](const std::string&) {});
  }
  void TearDown() override {
    setLogSinkForTesting(nullptr);
    ServiceFixture::TearDown();
  }
};

TEST_P(Lifecycle, CreateUpdateExistsDeleteAndTheMessagesOnceGone) {
  const LifecycleCase& c = GetParam();
  const std::shared_ptr<framework::Resource> r = c.resource();

  auto d = planned(*r, c.create);
  qv::Status s = r->Create(d.get(), meta_);
  ASSERT_TRUE(s.ok()) << s.message();
  const std::string cid = d->Id();
  EXPECT_EQ(cid.rfind("/" + c.kind + "/", 0), 0u) << cid;
  ASSERT_EQ(objects(c.kind).size(), 1u);

  auto changed = planned(*r, c.update, cid);
  s = r->Update(changed.get(), meta_);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(objects(c.kind)[0][c.field], c.value);
  auto exists = r->Exists(changed.get(), meta_);
  ASSERT_TRUE(exists.ok()) << exists.status().message();
  EXPECT_TRUE(*exists);

  s = r->Delete(changed.get(), meta_);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(changed->Id(), "");
  EXPECT_TRUE(objects(c.kind).empty());

  // Gone: absent without an error, so the next plan creates it again.
  auto gone = idOnly(*r, cid);
  exists = r->Exists(gone.get(), meta_);
  ASSERT_TRUE(exists.ok()) << exists.status().message();
  EXPECT_FALSE(*exists);

  s = r->Delete(gone.get(), meta_);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message().rfind("unable to delete " + c.word + " \"" + cid + "\": ", 0), 0u)
      << s.message();
  EXPECT_EQ(gone->Id(), cid);

  auto missing = planned(*r, c.update, cid);
  s = r->Update(missing.get(), meta_);
  ASSERT_FALSE(s.ok());
  const std::string inner = c.updateInner.empty() ? "" : c.updateInner + cid + ": ";
  EXPECT_EQ(s.message().rfind("unable to update " + c.word + " \"" + cid + "\": " + inner, 0), 0u)
      << s.message();
  EXPECT_NE(s.message().find("API response code 404:"), std::string::npos) << s.message();

  s = r->Read(gone.get(), meta_);
  if (c.goneReadClearsID) {
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(gone->Id(), "");
  } else {
    EXPECT_FALSE(s.ok());
  }
}

INSTANTIATE_TEST_SUITE_P(Resources, Lifecycle, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
