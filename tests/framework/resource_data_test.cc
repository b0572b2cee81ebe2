/*
 * Checks how ResourceDataTree reads and writes attribute values against a schema. The tests build
 * a tree from one shared schema helper and a map of current values; the last one adds earlier
 * values and a raw overlay. Reads through Get and GetOk fall back to the zero value of the
 * attribute's type, while Set converts its input to that type or fails and leaves the state as it
 * was. State lives in the tree of each test, so the tests do not depend on one another.
 */
#include <gtest/gtest.h>

#include "framework/resource_data_tree.h"
#include "framework/set.h"

namespace framework {
namespace {

// Mixes scalars, a set of strings, a list and a set of blocks, and a map with no Elem, so one tree
// can exercise each conversion.
std::shared_ptr<SchemaMap> CheckLikeSchema() {
  auto m = std::make_shared<SchemaMap>();
  (*m)["id"] = NewSchema({.Type = ValueType::kString, .Optional = true, .Computed = true});
  (*m)["name"] = NewSchema({.Type = ValueType::kString, .Required = true});
  (*m)["limit"] = NewSchema({.Type = ValueType::kInt, .Optional = true});
  (*m)["active"] = NewSchema({.Type = ValueType::kBool, .Optional = true, .Default = true});
  (*m)["tags"] = NewSchema({.Type = ValueType::kSet, .Optional = true});
  (*m)["tags"]->Elem = NewSchema({.Type = ValueType::kString});
  // The four members matter: a test below counts them to prove that a partial element is filled
  // in.
  auto metric = std::make_shared<Resource>();
  metric->Schema["name"] = NewSchema({.Type = ValueType::kString, .Required = true});
  metric->Schema["active"] = NewSchema({.Type = ValueType::kBool, .Optional = true});
  metric->Schema["unit"] = NewSchema({.Type = ValueType::kString, .Optional = true});
  metric->Schema["labels"] = NewSchema({.Type = ValueType::kSet, .Optional = true});
  metric->Schema["labels"]->Elem = NewSchema({.Type = ValueType::kString});
  (*m)["metric"] = NewSchema({.Type = ValueType::kList, .Optional = true});
  (*m)["metric"]->Elem = metric;
  auto coll = std::make_shared<Resource>();
  coll->Schema["id"] = NewSchema({.Type = ValueType::kString, .Required = true});
  (*m)["collector"] = NewSchema({.Type = ValueType::kSet, .Optional = true});
  (*m)["collector"]->Elem = coll;
  (*m)["headers"] = NewSchema({.Type = ValueType::kMap, .Optional = true});
  return m;
}

TEST(ResourceData, GetOkTreatsZeroAndUnknownAsAbsent) {
  ResourceDataTree d(CheckLikeSchema(),
                     {{"name", ""}, {"limit", 0}, {"active", false}, {"tags", Value::Unknown()}});
  // The first four keys hold a zero or unknown value, the last three are not in the state at all,
  // and GetOk reports both alike. A stored false for "active" counts as absent even though its
  // default is true.
  for (const char* k : {"name", "limit", "active", "tags", "metric", "headers", "collector"}) {
    EXPECT_FALSE(d.GetOk(k).second) << k;
  }
  EXPECT_EQ(d.Get("limit"), Value(0));
  EXPECT_EQ(d.Get("tags").kind(), Value::Kind::kSet);  // zero value of its type
  EXPECT_EQ(d.Get("metric"), Value(Value::List{}));
  // A key outside the schema reads as null instead of failing.
  EXPECT_TRUE(d.Get("nope").IsNull());
}

TEST(ResourceData, ElementMapsHoldEveryAttributeAndDottedPathsResolve) {
  // Only "name" is given; the other three members must come from the schema when the element is
  // read.
  Value metric(Value::List{Value(Value::Map{{"name", "cpu"}})});
  ResourceDataTree d(
      CheckLikeSchema(),
      {{"metric", metric}, {"headers", Value(std::map<std::string, std::string>{{"a", "b"}})}});
  Value e = d.Get("metric").AsList()[0];
  EXPECT_EQ(e.AsMap().size(), 4u);
  EXPECT_EQ(e.AsMap().at("active"), Value(false));
  EXPECT_EQ(e.AsMap().at("unit"), Value(""));
  EXPECT_EQ(e.AsMap().at("labels").kind(), Value::Kind::kSet);
  EXPECT_EQ(d.Get("metric.0.name"), Value("cpu"));
  // In a path, "#" gives the length of a list and "%" the number of entries in a map.
  EXPECT_EQ(d.Get("metric.#"), Value(1));
  // Index 3 is past the end of a one-element list, so the path gives the zero value of the string
  // type.
  EXPECT_EQ(d.Get("metric.3.name"), Value(""));
  EXPECT_EQ(d.Get("headers.a"), Value("b"));
  EXPECT_EQ(d.Get("headers.%"), Value(1));
}

TEST(ResourceData, SetAcceptsProviderShapes) {
  ResourceDataTree d(CheckLikeSchema(), {});
  EXPECT_TRUE(d.Set("name", "x").ok());
  // Text is parsed for an int attribute, so "5" is stored as 5.
  EXPECT_TRUE(d.Set("limit", "5").ok());
  EXPECT_EQ(d.Get("limit"), Value(5));
  EXPECT_TRUE(d.Set("limit", 7u).ok());
  EXPECT_TRUE(d.Set("tags", std::vector<std::string>{"b", "a", "a"}).ok());
  // The duplicate "a" collapses: three inputs leave two elements.
  EXPECT_EQ(d.Get("tags").AsSet().Len(), 2);
  EXPECT_TRUE(d.Set("collector", Value::List{Value(Value::Map{{"id", "/broker/1"}})}).ok());
  EXPECT_EQ(d.Get("collector").AsSet().Len(), 1);
  // Missing element keys become zero; a nil nested value too.
  EXPECT_TRUE(
      d.Set("metric", Value::List{Value(Value::Map{{"name", "m"}, {"labels", Value()}})}).ok());
  // Looking at state() directly shows that the missing "unit" is filled in when written, not just
  // when read through Get.
  EXPECT_EQ(d.state().at("metric").AsList()[0].AsMap().at("unit"), Value(""));
  EXPECT_TRUE(d.Set("headers", std::map<std::string, std::string>{{"k", "v"}}).ok());
  EXPECT_TRUE(d.Set("name", Value()).ok());  // absent optional: stored as empty
  EXPECT_EQ(d.Get("name"), Value(""));
  d.SetId("/check/1");
  EXPECT_EQ(d.Id(), "/check/1");
  EXPECT_EQ(d.Get("id"), Value("/check/1"));
}

TEST(ResourceData, FailedSetLeavesEverythingAsItWas) {
  Value metric(Value::List{Value(Value::Map{{"name", "cpu"}})});
  ResourceDataTree d(CheckLikeSchema(), {{"metric", metric}, {"limit", 3}});
  struct Bad {
    const char* key;
    Value v;
  };
  // In order: an unknown key, text that is no number, an unknown member inside a block, a scalar
  // for a list, and a path into a list, which Get accepts but Set does not.
  std::vector<Bad> bad = {
      {"nope", Value("x")},
      {"limit", Value("many")},
      {"metric", Value::List{Value(Value::Map{{"name", "m"}, {"bogus", 1}})}},
      {"metric", Value("text")},
      {"metric.0.name", Value("x")},
  };
  for (const auto& b : bad) {
    Status s = d.Set(b.key, b.v);
    EXPECT_FALSE(s.ok()) << b.key;
  }
  // The message has to name the nested member at fault, not just the attribute being set.
  EXPECT_NE(d.Set("metric", bad[2].v).message().find("bogus"), std::string::npos);
  EXPECT_EQ(d.state().at("metric"), metric);
  EXPECT_EQ(d.Get("limit"), Value(3));
}

TEST(ResourceData, RawOverlayUntilWrittenAndChanges) {
  // The second argument holds the current values and the third the earlier ones, which GetChange
  // returns as its first half.
  ResourceDataTree d(CheckLikeSchema(), {{"name", "trimmed"}}, {{"name", "old"}});
  // The overlay wins over the stored "trimmed" until Set writes the same key.
  d.SetRawOverlay({{"name", Value("  trimmed ")}});
  EXPECT_EQ(d.Get("name"), Value("  trimmed "));
  EXPECT_TRUE(d.HasChange("name"));
  EXPECT_EQ(d.GetChange("name").first, Value("old"));
  EXPECT_TRUE(d.Set("name", "new").ok());
  EXPECT_EQ(d.Get("name"), Value("new"));
  EXPECT_FALSE(d.HasChange("limit"));
}

}  // namespace
}  // namespace framework
