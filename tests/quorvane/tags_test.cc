#include "quorvane/tags.h"

#include <gtest/gtest.h>

#include "framework/value.h"

namespace quorvane {
namespace {

using framework::Value;

TEST(Tags, StateLowersAndCollapses) {
  framework::Set s = tagsToState({"Env:Prod", "env:prod", "Team:\xC3\x84rger"});
  EXPECT_EQ(s.Len(), 2);
  EXPECT_TRUE(s.Contains(Value("env:prod")));
  EXPECT_TRUE(s.Contains(Value("team:\xC3\xA4rger")));  // Ä lowered to ä
  EXPECT_EQ(s.Codes()[0], framework::HashString(s.List()[0].AsString()));
  EXPECT_EQ(tagsToState({}).Len(), 0);
}

TEST(Tags, APIToTagsKeepsCase) {
  EXPECT_EQ(apiToTags({"Env:Prod", "b:c"}), (quorvaneTags{"Env:Prod", "b:c"}));
}

TEST(Tags, LowerUnicode) {
  EXPECT_EQ(toLowerUnicode("ABC:\xCE\x91"), "abc:\xCE\xB1");  // Greek Alpha
  EXPECT_EQ(toLowerUnicode("x\xFFY"), "x\xFFy");              // an invalid byte is kept
}

TEST(Tags, ConfigSchema) {
  auto a = tagMakeConfigSchema();
  auto b = tagMakeConfigSchema();
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->Type, framework::ValueType::kSet);
  EXPECT_TRUE(a->Optional);
  EXPECT_FALSE(a->Computed);
  EXPECT_TRUE(a->Description.empty());
  EXPECT_FALSE(a->SetFn);
  auto elem = a->ElemSchema();
  ASSERT_NE(elem, nullptr);
  EXPECT_EQ(elem->Type, framework::ValueType::kString);
  ASSERT_TRUE(elem->ValidateFn);
  EXPECT_EQ(elem->ValidateFn(Value("nocategory"), "tags.0").errors.size(), 1u);
  EXPECT_TRUE(elem->ValidateFn(Value("a:b"), "tags.0").errors.empty());
}

}  // namespace
}  // namespace quorvane
