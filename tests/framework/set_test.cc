/*
 * Checks how sets identify, order and store their elements, and the value rules this rests on. A
 * hash function turns an element into a code; the set keeps one element per code and lists them by
 * the code's decimal text. The hash may be written by hand, taken from a schema with SetHashOf, or
 * built from an element's canonical text with HashResource and HashSchema. Because a hash receives
 * its element by reference and may change it, the tests also cover what is stored and what the
 * caller keeps.
 */
#include "framework/set.h"

#include <gtest/gtest.h>

#include "framework/codec.h"
#include "framework/schema.h"

namespace framework {
namespace {

TEST(HashString, IsNonNegativeCrc32) {
  EXPECT_EQ(HashString("cpuaverage"), 4083579683);  // above INT32_MAX: never negated
  EXPECT_EQ(HashString(""), 0);
  // This is the well-known check value of CRC-32 for the digits 1 to 9.
  EXPECT_EQ(HashString("123456789"), 0xCBF43926);
}

TEST(Set, ListsByCodeAsDecimalText) {
  // Codes compared as text: "1000" sorts before "999".
  HashFunc f = [](Value& v) -> HashCode { return v.AsInt(); };
  Set s(f, {Value(999), Value(1000), Value(5)});
  std::vector<HashCode> codes = s.Codes();
  EXPECT_EQ(codes, (std::vector<HashCode>{1000, 5, 999}));
}

TEST(Set, FirstElementWinsOnEqualCodes) {
  // Lowercases a copy, so both spellings get one code while the stored element keeps its own case.
  HashFunc lower = [](Value& v) -> HashCode {
    std::string s = v.AsString();
    for (auto& c : s) c = static_cast<char>(std::tolower(c));
    return HashString(s);
  };
  Set s(lower, {Value("Env:Prod"), Value("env:prod")});
  ASSERT_EQ(s.Len(), 1);
  EXPECT_EQ(s.List()[0], Value("Env:Prod"));
  // Contains and Remove compare codes, not values, so a spelling that was never inserted still
  // matches.
  EXPECT_TRUE(s.Contains(Value("ENV:PROD")));
  s.Remove(Value("env:PROD"));
  EXPECT_EQ(s.Len(), 0);
}

TEST(Set, StoresTheElementAsTheHashLeftIt) {
  // Sorts "props" in the element itself before hashing, so the set must store the element after
  // the hash has run.
  HashFunc sorting = [](Value& v) -> HashCode {
    auto& l = v.MutableMap()["props"].MutableList();
    std::sort(l.begin(), l.end(),
              [](const Value& a, const Value& b) { return a.AsString() < b.AsString(); });
    return HashString(v.DebugString());
  };
  Value e(Value::Map{{"props", Value(std::vector<std::string>{"b", "a"})}});
  Set s(sorting, {e});
  EXPECT_EQ(s.List()[0].AsMap().at("props"), Value(std::vector<std::string>{"a", "b"}));
  // The caller's value is untouched (copy on write).
  EXPECT_EQ(e.AsMap().at("props"), Value(std::vector<std::string>{"b", "a"}));
}

// A block's own hash sees unset members at their zero value, as the SDK's
// readers give them, and what it sorts stays sorted.
TEST(SetHashOf, BlockHashSeesUnsetAsZeroAndKeepsWhatItChanged) {
  auto block = std::make_shared<Resource>();
  block->Schema["limit"] = NewSchema({.Type = ValueType::kInt, .Optional = true});
  block->Schema["props"] = NewSchema({.Type = ValueType::kList,
                                      .Optional = true,
                                      .Elem = NewSchema({.Type = ValueType::kString})});
  Schema s{.Type = ValueType::kSet, .Optional = true, .Elem = block};
  // Tells a missing limit from 0, as hashes written for filled elements may.
  s.SetFn = [](Value& v) -> HashCode {
    auto& l = v.MutableMap()["props"].MutableList();
    std::sort(l.begin(), l.end(),
              [](const Value& a, const Value& b) { return a.AsString() < b.AsString(); });
    // A null limit would print differently from 0, so equal codes below show that the hash was
    // given filled-in members.
    return HashString(v.AsMap().at("limit").DebugString() + v.AsMap().at("props").DebugString());
  };
  HashFunc hash = SetHashOf(s);
  Value unset(Value::Map{{"limit", Value()}, {"props", Value()}});
  Value zero(Value::Map{{"limit", 0}, {"props", Value(Value::List{})}});
  EXPECT_EQ(hash(unset), hash(zero));
  EXPECT_TRUE(unset.AsMap().at("limit").IsNull());  // the element keeps its nulls

  // Filling in must not cost the hash its side effect: the sorted "props" has to reach the stored
  // element.
  Set set(hash,
          {Value(Value::Map{{"limit", 1}, {"props", Value(std::vector<std::string>{"b", "a"})}})});
  EXPECT_EQ(set.List()[0].AsMap().at("props"), Value(std::vector<std::string>{"a", "b"}));
}

TEST(DefaultHash, CanonicalTextUsesNonComputedAttributesInNameOrder) {
  auto block = std::make_shared<Resource>();
  block->Schema["name"] = NewSchema({.Type = ValueType::kString, .Optional = true});
  block->Schema["port"] = NewSchema({.Type = ValueType::kInt, .Optional = true});
  block->Schema["on"] = NewSchema({.Type = ValueType::kBool, .Required = true});
  // Computed and not settable, so "cid" is left out of the canonical text even when the element
  // has a value for it.
  block->Schema["cid"] = NewSchema({.Type = ValueType::kString, .Computed = true});
  auto tags = NewSchema({.Type = ValueType::kSet, .Optional = true});
  tags->Elem = NewSchema({.Type = ValueType::kString});
  block->Schema["tags"] = tags;
  Value full(Value::Map{{"name", "a"},
                        {"port", 80},
                        {"on", true},
                        {"cid", "x"},
                        {"tags", Set(HashStringValue, {Value("t")})}});
  // Members follow name order, not the order of declaration, and each ends with a semicolon; the
  // set's elements are nested in braces in the same way.
  EXPECT_EQ(CanonicalText(full, block.get()), "name:a;on:true;port:80;tags:{t;};");
  // Missing keys count as zero values: a reader's partial element hashes like a full one.
  Value partial(Value::Map{{"name", "a"}});
  // Spells out the zero of each missing member; an empty list stands in for the empty set and must
  // hash the same.
  Value zero(Value::Map{{"name", "a"}, {"port", 0}, {"on", false}, {"tags", Value::List{}}});
  EXPECT_EQ(HashResource(block)(partial), HashResource(block)(zero));
  EXPECT_EQ(HashResource(block)(full), HashString("name:a;on:true;port:80;tags:{t;};"));
}

TEST(DefaultHash, PrimitiveIsItsText) {
  auto s = NewSchema({.Type = ValueType::kString});
  Value v("abc");
  EXPECT_EQ(HashSchema(s)(v), HashString("abc"));
  Value i(12);
  // A number is hashed as its decimal text, with no name or semicolon around it.
  EXPECT_EQ(HashSchema(NewSchema({.Type = ValueType::kInt}))(i), HashString("12"));
}

TEST(Value, GetOkZeroRulesAndCopies) {
  EXPECT_TRUE(Value(false).IsZero());
  EXPECT_TRUE(Value(0.0).IsZero());
  EXPECT_TRUE(Value("").IsZero());
  EXPECT_TRUE(Value::Unknown().IsZero());
  EXPECT_TRUE(Value(Value::List{}).IsZero());
  EXPECT_FALSE(Value(" ").IsZero());
  Value a(Value::List{1, 2});
  // The copy may share storage with the original until it is written to, so appending to it must
  // leave the original at two elements.
  Value b = a;
  b.MutableList().push_back(3);
  EXPECT_EQ(a.AsList().size(), 2u);
  EXPECT_EQ(Value("x").AsInt(), 0);  // wrong kind reads as zero, never crashes
  // The list itself is known, but one unknown element is enough to make the whole value not wholly
  // known.
  EXPECT_FALSE(Value(Value::List{Value::Unknown()}).IsWhollyKnown());
}

}  // namespace
}  // namespace framework
