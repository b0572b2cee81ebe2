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
#include "quorvane/resource_quorvane_metric_cluster.h"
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
  std::string updateInner;  // the wrapper's own update message, followed by the CID
};

const std::vector<LifecycleCase>& cases() {
  static const auto* const c = new std::vector<LifecycleCase>{
      {"Worksheet", resourceWorksheet, "worksheet", "worksheet", R"({"title": "t"})",
       R"({"title": "t2", "graphs": ["/graph/9"]})", "title", "t2", "Unable to update worksheet "},
      {"MetricCluster", resourceMetricCluster, "metric_cluster", "metric cluster",
       R"({"name": "web", "query": [{"definition": "cpu", "type": "average"}]})",
       R"({"name": "web2", "query": [{"definition": "mem", "type": "count"}]})", "name", "web2",
       "Unable to update stream group "},
  };
  return *c;
}

class Lifecycle : public testing_util::ServiceFixture,
                  public ::testing::WithParamInterface<LifecycleCase> {};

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
  EXPECT_EQ(
      s.message().rfind(
          "unable to update " + c.word + " \"" + cid + "\": " + c.updateInner + cid + ": ", 0),
      0u)
      << s.message();

  EXPECT_FALSE(r->Read(gone.get(), meta_).ok());
}

INSTANTIATE_TEST_SUITE_P(Resources, Lifecycle, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
