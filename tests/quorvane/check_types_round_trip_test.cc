// Every check type (its rows in check_type_rows.h): the block as planned is the block state takes
// from what the reader gives for what the writer sent (the unset-optionals rule and the written
// forms of the same values kept, as the server does), so an apply stores its plan and another
// resource reading the block in the same apply gets what the plan showed.
#include <gtest/gtest.h>

#include "check_type_harness.h"
#include "check_type_rows.h"
#include "framework/equivalence.h"
#include "framework/testing/handler_testing.h"
#include "quorvane/check.h"
#include "quorvane/check_types.h"
#include "quorvane/resource_quorvane_check.h"

namespace quorvane {
namespace {

using check_type_rows::roundTripCase;
using check_type_rows::roundTripCases;
using framework::Value;

// A block's elements, a set's in the order of their codes.
Value elements(const Value& block) {
  if (block.kind() == Value::Kind::kSet) return Value(Value::List(block.AsSet().List()));
  return block;
}

class CheckTypeRoundTrip : public ::testing::TestWithParam<roundTripCase> {};

TEST_P(CheckTypeRoundTrip, PlannedBlockIsWhatTheReadStores) {
  const roundTripCase& tc = GetParam();
  Value::Map config = check_type_rows::configOf(tc);
  auto d = framework::DataForCreate(*resourceCheck(), config);
  ASSERT_TRUE(d.ok()) << d.status().message();
  const Value planned = (*d)->state().at(tc.block);

  quorvaneCheck c = newQuorvaneCheck();
  ASSERT_TRUE(c.ParseConfig(d->get()).ok());
  const checkType* t = findCheckTypeByBlock(tc.block);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(c.Type, t->serviceType);
  type_harness::readBack r =
      type_harness::readBlock(t->reader, tc.block, t->serviceType,
                              type_harness::Config(c.config().begin(), c.config().end()), c.Target);
  ASSERT_TRUE(r.status.ok()) << r.status.message();

  Value::Map stored =
      framework::ReadAsHeld(resourceCheck()->Schema, {{tc.block, planned}}, {{tc.block, r.block}});
  // Sets compare by hash code alone; Terraform compares the elements.
  EXPECT_TRUE(framework::Identical(elements(stored.at(tc.block)), elements(planned)))
      << "planned " << planned.DebugString() << "\nstored  " << stored.at(tc.block).DebugString();
}

INSTANTIATE_TEST_SUITE_P(Check, CheckTypeRoundTrip, ::testing::ValuesIn(roundTripCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
