// The check-type registry as a whole: every registered type gives what the
// resource, its rules and the tests take from its entry, and its target rule
// is what both the plan and the apply follow. Derived from checkTypes(), so a
// new type is held to it without a line here.
#include "quorvane/check_types.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "check_type_rows.h"
#include "framework/config_validate.h"
#include "framework/testing/handler_testing.h"
#include "quorvane/check.h"
#include "quorvane/resource_quorvane_check.h"

namespace quorvane {
namespace {

using check_type_rows::configOf;
using check_type_rows::roundTripCase;
using check_type_rows::roundTripCases;
using framework::Value;
using source = targetRule::source;

// A row of each type: its first.
std::vector<std::pair<const checkType*, roundTripCase>> firstRows() {
  std::vector<std::pair<const checkType*, roundTripCase>> out;
  std::vector<roundTripCase> rows = roundTripCases();
  for (const checkType* t : checkTypes()) {
    for (const roundTripCase& row : rows) {
      if (row.block == t->block) {
        out.emplace_back(t, row);
        break;
      }
    }
  }
  return out;
}

TEST(CheckTypeRegistry, EveryTypeHasItsDescriptionTargetRuleAndRoundTripRow) {
  std::set<std::string> rowBlocks;
  for (const roundTripCase& row : roundTripCases()) rowBlocks.insert(row.block);
  for (const checkType* t : checkTypes()) {
    SCOPED_TRACE(t->block);
    EXPECT_TRUE(t->description != nullptr && *t->description != '\0')
        << "no description line (.description)";
    EXPECT_NE(t->target.from, source::kUnstated)
        << "no target rule (.target): targetNone(), targetFixed, targetFromAttribute or "
           "targetFollowsURL";
    if (t->target.from != source::kUnstated && t->target.from != source::kNone) {
      EXPECT_NE(t->target.text, nullptr) << "a target rule without its text or attribute";
    }
    if (t->target.from == source::kURLHost) {
      EXPECT_NE(t->target.host, nullptr);
    }
    EXPECT_EQ(rowBlocks.count(t->block), 1u)
        << "no row in the round-trip table (tests/quorvane/check_type_rows.h)";
    EXPECT_EQ(findCheckTypeByBlock(t->block), t);
    EXPECT_EQ(findCheckTypeByServiceType(t->serviceType), t);
  }
}

// The errors of the framework's validation of a configuration.
std::vector<std::string> validationErrors(const Value::Map& config) {
  auto r = resourceCheck();
  std::vector<std::string> errors;
  for (const framework::Diag& d : framework::ValidateResourceConfig(*r, r->Schema, config)) {
    if (d.error) errors.push_back(d.summary);
  }
  return errors;
}

// The check the apply sends from what the plan handed it.
std::string appliedTarget(framework::ResourceData* d) {
  quorvaneCheck c = newQuorvaneCheck();
  qv::Status s = c.ParseConfig(d);
  EXPECT_TRUE(s.ok()) << s.message();
  return c.Target;
}

// A target the plan shows known is the one the apply stores: on create, and
// on update with a target only carried over from the state. A type that
// derives its target outside its rule fails here.
TEST(CheckTypeRegistry, APlannedTargetIsTheAppliedOne) {
  for (const auto& [t, row] : firstRows()) {
    SCOPED_TRACE(row.name);
    const Value::Map config = configOf(row);
    ASSERT_TRUE(validationErrors(config).empty()) << validationErrors(config).front();

    auto created = framework::DataForCreate(*resourceCheck(), config);
    ASSERT_TRUE(created.ok()) << created.status().message();
    const Value planned = (*created)->state().at("target");
    if (!planned.IsUnknown()) {
      EXPECT_EQ(planned, Value(appliedTarget(created->get())));
    }

    Value::Map state = config;
    state["id"] = Value("/check_bundle/1");
    state["type"] = Value(t->serviceType);
    state["target"] = Value("carried.example.invalid");
    auto updated = framework::DataForUpdate(*resourceCheck(), state, config);
    ASSERT_TRUE(updated.ok()) << updated.status().message();
    const Value replanned = (*updated)->state().at("target");
    if (!replanned.IsUnknown()) {
      EXPECT_EQ(replanned, Value(appliedTarget(updated->get())));
    }
  }
}

// A configured target is sent as configured, or, where the rule replaces it,
// one that differs is refused at plan.
TEST(CheckTypeRegistry, AConfiguredTargetIsKeptOrRefused) {
  for (const auto& [t, row] : firstRows()) {
    SCOPED_TRACE(row.name);
    Value::Map config = configOf(row);
    config["target"] = Value("configured.example.invalid");
    if (t->target.from == source::kFixed || t->target.from == source::kAttribute) {
      EXPECT_FALSE(validationErrors(config).empty()) << "a target the rule replaces is accepted";
      continue;
    }
    ASSERT_TRUE(validationErrors(config).empty()) << validationErrors(config).front();
    auto d = framework::DataForCreate(*resourceCheck(), config);
    ASSERT_TRUE(d.ok()) << d.status().message();
    EXPECT_EQ((*d)->state().at("target"), Value("configured.example.invalid"));
    EXPECT_EQ(appliedTarget(d->get()), "configured.example.invalid");
  }
}

// Each block is described by its entry's line, and the resource counts them.
TEST(CheckTypeRegistry, TheResourceTakesEachBlockFromItsEntry) {
  auto r = resourceCheck();
  for (const checkType* t : checkTypes()) {
    SCOPED_TRACE(t->block);
    ASSERT_EQ(r->Schema.count(t->block), 1u);
    EXPECT_EQ(r->Schema.at(t->block), t->schema());
    EXPECT_EQ(r->Schema.at(t->block)->Description, t->description);
  }
  EXPECT_NE(r->Description.find("one of " + std::to_string(checkTypes().size()) + " check types"),
            std::string::npos)
      << r->Description;
}

}  // namespace
}  // namespace quorvane
