#include "quorvane/tags.h"

#include <gtest/gtest.h>

#include <string>

#include "base/unicode_case.h"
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

// UTF-8 of one code point.
std::string Utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Every code point is lowered as the built-in table says, with no locale of
// the host involved: the same tags in state on every platform.
TEST(Tags, LowerEveryCodePointByTheBuiltInTable) {
  int differ = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string got = toLowerUnicode("k:" + Utf8(cp));
    if (got != "k:" + Utf8(qv::LowerCase(cp)) && ++differ <= 10) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(cp);
    }
  }
  EXPECT_EQ(differ, 0);
  // Where C libraries and Windows disagree: dotted capital I, the Kelvin and
  // Angstrom signs, a title-case digraph.
  EXPECT_EQ(toLowerUnicode("\xC4\xB0:\xE2\x84\xAA\xE2\x84\xAB\xC7\x85"), "i:k\xC3\xA5\xC7\x86");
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
