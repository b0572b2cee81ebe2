/*
 * Checks the helpers that build schemas: each fills in the type and the element and leaves the
 * caller's other options as given. The last test covers the group that derives each attribute's
 * conflict list from one ordered member list and a few allowed pairs.
 */
#include "quorvane/schema_builders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

using framework::ValueType;
using strings = std::vector<std::string>;

TEST(SchemaBuilders, FillOnlyTypeAndElement) {
  auto s = textSet({.Optional = true, .MaxItems = 3}, {.ValidateFn = nullptr});
  EXPECT_EQ(s->Type, ValueType::kSet);
  EXPECT_TRUE(s->Optional);
  EXPECT_EQ(s->MaxItems, 3);
  // Fatal, since the element is dereferenced next.
  ASSERT_NE(s->ElemSchema(), nullptr);
  EXPECT_EQ(s->ElemSchema()->Type, ValueType::kString);

  EXPECT_EQ(textList({.Required = true})->Type, ValueType::kList);

  auto b = setBlock({.Optional = true, .MinItems = 1},
                    {{"name", attr({.Type = ValueType::kString, .Required = true})}});
  EXPECT_EQ(b->Type, ValueType::kSet);
  EXPECT_EQ(b->MinItems, 1);
  ASSERT_NE(b->ElemResource(), nullptr);
  EXPECT_TRUE(b->ElemResource()->Schema.at("name")->Required);
  EXPECT_EQ(listBlock({.Optional = true}, {})->Type, ValueType::kList);

  // A computed attribute is neither optional nor required.
  auto c = computed(ValueType::kInt);
  EXPECT_TRUE(c->Computed);
  EXPECT_FALSE(c->Optional || c->Required);
}

// Each member conflicts with every other in the group's order, except where
// a pair is declared compatible once.
TEST(ExclusiveGroup, ConflictsFromOneListWithTheExceptionsStatedOnce) {
  // Each allowed pair is named once but applies both ways: min_value omits over, and over omits
  // min_value. With both bounds exempt, over is left with absent and changed.
  const exclusiveGroup g("if.value.", {"absent", "changed", "min_value", "max_value", "over"},
                         {{"min_value", "over"}, {"max_value", "over"}});
  struct Case {
    const char* member;
    strings want;
  };
  const Case cases[] = {
      {"absent", {"if.value.changed", "if.value.min_value", "if.value.max_value", "if.value.over"}},
      {"min_value", {"if.value.absent", "if.value.changed", "if.value.max_value"}},
      {"over", {"if.value.absent", "if.value.changed"}},
  };
  for (const Case& c : cases) EXPECT_EQ(g.conflictsOf(c.member), c.want) << c.member;
}

}  // namespace
}  // namespace quorvane
