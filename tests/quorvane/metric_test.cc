/*
 * Tests the metric resource, which lives in the state alone: its calls are given an empty meta and
 * succeed. One part checks how a check's metric block is parsed into a metric and what a generated
 * id looks like. The rest validates configs and runs create, read, exists and delete on in-memory
 * resource data, where the identifier is what makes a metric exist.
 */
#include "quorvane/metric.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "check_test_util.h"
#include "framework/validate.h"
#include "quorvane/resource_quorvane_metric.h"

namespace quorvane {
namespace {

using framework::Value;
using testing_util::dataFor;

// The boolean "active" becomes a status text: true gives "active", false gives "available". An
// empty unit is turned into no unit at all, while "ms" is kept.
TEST(Metric, ParseConfigMapOfACheckMetric) {
  struct Case {
    Value::Map elem;
    std::string status;
    std::optional<std::string> units;
    std::vector<std::string> tags;
  };
  const std::vector<Case> cases = {
      {{{"name", Value("a")},
        {"active", true},
        {"type", Value("numeric")},
        {"unit", Value("ms")},
        {"tags", Value(std::vector<std::string>{})}},
       "active",
       "ms",
       {}},
      {{{"name", Value("a")},
        {"active", false},
        {"type", Value("text")},
        {"unit", Value("")},
        {"tags", Value(std::vector<std::string>{"Env:Prod"})}},
       "available",
       std::nullopt,
       {"Env:Prod"}},
  };
  for (const Case& tc : cases) {
    quorvaneMetric m;
    ASSERT_TRUE(m.ParseConfigMap("id-1", tc.elem).ok());
    EXPECT_EQ(m.ID, "id-1");
    EXPECT_EQ(m.Status, tc.status);
    EXPECT_EQ(m.Units, tc.units);
    // Compared as an optional that holds a list: for the first case an empty list must be present,
    // which is not the same as no tags.
    EXPECT_EQ(m.Tags, std::optional<std::vector<std::string>>(tc.tags));
    // A config carries no measured value, so parsing must leave the result unset.
    EXPECT_FALSE(m.Result.has_value());
  }
}

// Two ids in a row must differ, and each must be 32 lowercase hex digits in groups of 8, 4, 4, 4
// and 12. With the four hyphens that makes the 36 characters the create test expects.
TEST(Metric, NewIDsAreRandomUUIDTexts) {
  auto a = newMetricID();
  auto b = newMetricID();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  const RE2 form("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  EXPECT_TRUE(RE2::FullMatch(*a, form)) << *a;
}

TEST(MetricResource, Validation) {
  auto r = resourceMetric();
  struct Case {
    Value::Map config;
    std::string want;  // the one error; empty: passes
  };
  const std::vector<Case> cases = {
      {{{"name", Value("cpu")}, {"type", Value("numeric")}, {"unit", Value("%")}}, ""},
      {{{"name", Value("  ")}, {"type", Value("numeric")}},
       "Invalid name specified (\"  \"): expected a name holding more than blanks"},
      {{{"name", Value("cpu")}, {"type", Value("numeric")}, {"unit", Value("per\nsecond")}},
       "Invalid unit specified (\"per\\nsecond\"): expected one line of text"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> errors;
    for (const framework::Diag& d : framework::ValidateResourceConfig(*r, r->Schema, c.config)) {
      // Diagnostics that are not errors are left out, so a warning does not fail a case.
      if (d.error) errors.push_back(d.summary);
    }
    // Compares whole lists, so a second error fails the case even if the wanted one is there.
    EXPECT_EQ(errors,
              c.want.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.want});
  }
}

TEST(MetricResource, CreateReadAndDelete) {
  auto r = resourceMetric();
  auto d = dataFor(r->Schema, {{"name", Value("latency")},
                               {"type", Value("numeric")},
                               {"tags", Value(std::vector<std::string>{"Service:Web"})}});
  ASSERT_TRUE(metricCreate(d.get(), {}).ok());
  std::string id = d->Id();
  EXPECT_EQ(id.size(), 36u);
  // Neither "active" nor "unit" was configured: create fills in true for the first and the empty
  // text for the second.
  EXPECT_EQ(d->Get("active"), Value(true));
  EXPECT_EQ(d->Get("unit"), Value(""));
  // Stored as the empty text the docs give as its default, not null, so that a
  // plan and an output comparing it see the same value before and after apply.
  EXPECT_EQ(d->state().at("unit"), Value(""));
  std::vector<Value> tags = d->Get("tags").AsSet().List();
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0], Value("service:web"));

  // Create with an identifier already there keeps it.
  auto again = dataFor(r->Schema, {{"name", Value("x")}, {"type", Value("text")}}, "kept-id");
  // A new id is made just when none is set; replacing "kept-id" would cut the resource off from
  // whatever refers to it.
  ASSERT_TRUE(metricCreate(again.get(), {}).ok());
  EXPECT_EQ(again->Id(), "kept-id");

  auto exists = metricExists(d.get(), {});
  ASSERT_TRUE(exists.ok());
  EXPECT_TRUE(*exists);
  ASSERT_TRUE(metricDelete(d.get(), {}).ok());
  // Uses the same d as before the delete: the answer turns from true to false with no service
  // asked.
  EXPECT_FALSE(*metricExists(d.get(), {}));
}

// An explicit false must survive create, which otherwise defaults "active" to true.
TEST(MetricResource, InactiveAndImported) {
  auto r = resourceMetric();
  auto d = dataFor(r->Schema, {{"name", Value("m")}, {"type", Value("text")}, {"active", false}});
  ASSERT_TRUE(metricCreate(d.get(), {}).ok());
  EXPECT_EQ(d->Get("active"), Value(false));

  // An import holds only the identifier; read keeps it and finds nothing else.
  auto imported =
      std::make_unique<framework::ResourceDataTree>(testing_util::withID(r->Schema), Value::Map{});
  imported->SetId("given-id");
  ASSERT_TRUE(metricRead(imported.get(), {}).ok());
  EXPECT_EQ(imported->Id(), "given-id");
  // The default of true does not apply on read: with nothing in the state, "active" comes back as
  // false and "name" as the empty text.
  EXPECT_EQ(imported->Get("active"), Value(false));
  EXPECT_EQ(imported->Get("name"), Value(""));
}

}  // namespace
}  // namespace quorvane
