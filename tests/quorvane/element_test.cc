// The one reading rule: a getter gives the value of the asked kind, the kind's
// zero value for anything else; "" is a text (only optionalText drops it);
// nothing is trimmed. The same rule for block elements and top-level
// attributes.
#include "quorvane/element.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/resource_data_tree.h"
#include "framework/set.h"
#include "quorvane/schema_builders.h"

namespace quorvane {
namespace {

using framework::Value;
using framework::ValueType;
using strings = std::vector<std::string>;

// Builds the set with the string hash, so equal texts collapse into one item and the order of the
// input is not kept.
framework::Set textSetOf(const strings& items) {
  framework::Set s(framework::HashStringValue);
  for (const auto& i : items) s.Add(Value(i));
  return s;
}

// Reads every entry with every getter, so a getter that converts between kinds fails here: "port"
// holds 80 and must give "" as text, not "80".
TEST(Element, EachGetterByKind) {
  const Value::Map e = {
      {"name", Value(" web ")},
      {"empty", Value("")},
      {"port", Value(80)},
      {"ratio", Value(2.75)},
      {"on", Value(true)},
      {"list", Value(Value::List{Value("b"), Value(""), Value(1), Value("a")})},
      {"set", Value(textSetOf({"x"}))},
      {"headers", Value(Value::Map{{"Accept", Value("json")}, {"n", Value(1)}})},
      {"blocks", Value(Value::List{Value(Value::Map{{"k", Value("v")}}), Value("not a block")})},
      {"null", Value()},
      {"unknown", Value::Unknown()},
  };
  // One row holds what all seven getters give for one name. Maps and blocks are compared by size
  // here; their content is checked after the loop.
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> optionalText;
    int64_t integer;
    bool flag;
    strings texts;
    size_t mapSize;
    size_t blocks;
  };
  const Case cases[] = {
      {"name", " web ", " web ", 0, false, {}, 0, 0},  // never trimmed
      {"empty", "", std::nullopt, 0, false, {}, 0, 0},
      {"port", "", std::nullopt, 80, false, {}, 0, 0},
      {"ratio", "", std::nullopt, 2, false, {}, 0, 0},  // truncated toward zero
      {"on", "", std::nullopt, 0, true, {}, 0, 0},
      {"list", "", std::nullopt, 0, false, {"b", "", "a"}, 0, 0},  // "" kept, 1 skipped
      {"set", "", std::nullopt, 0, false, {"x"}, 0, 0},
      {"headers", "", std::nullopt, 0, false, {}, 1, 0},
      {"blocks", "", std::nullopt, 0, false, {"not a block"}, 0, 1},
      {"null", "", std::nullopt, 0, false, {}, 0, 0},
      {"unknown", "", std::nullopt, 0, false, {}, 0, 0},
      {"missing", "", std::nullopt, 0, false, {}, 0, 0},
  };
  // "missing" is not a key of the map, so it also shows that an absent name reads like a null one.
  // In "blocks" the mixed list splits by kind: texts gives the one string and blocks gives the one
  // map.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(e, c.name), c.text);
    EXPECT_EQ(optionalText(e, c.name), c.optionalText);
    EXPECT_EQ(integer(e, c.name), c.integer);
    EXPECT_EQ(flag(e, c.name), c.flag);
    EXPECT_EQ(texts(e, c.name), c.texts);
    EXPECT_EQ(textMap(e, c.name).size(), c.mapSize);
    EXPECT_EQ(blocks(e, c.name).size(), c.blocks);
  }
  // The integer under "n" is skipped, not turned into "1", which is why the table expects a size
  // of 1 for two entries.
  EXPECT_EQ(textMap(e, "headers"), (std::map<std::string, std::string>{{"Accept", "json"}}));
  EXPECT_EQ(blocks(e, "blocks")[0].at("k"), Value("v"));
}

// The same getter names take a pointer to the resource data here and a block's map above; both
// forms must agree on kinds, empty text and untrimmed spaces.
TEST(Element, TopLevelAttributesByTheSameRule) {
  auto schema = std::make_shared<framework::SchemaMap>(framework::SchemaMap{
      {"title", attr({.Type = ValueType::kString, .Optional = true})},
      {"notes", attr({.Type = ValueType::kString, .Optional = true})},
      {"count", attr({.Type = ValueType::kInt, .Optional = true})},
      {"on", attr({.Type = ValueType::kBool, .Optional = true})},
      {"order", textSet({.Optional = true})},
      {"query", setBlock({.Optional = true}, {{"name", attr({.Type = ValueType::kString})}})},
  });
  // "order" and "query" are declared as sets but given as lists. Each has a single item, so the
  // checks below don't depend on the order a set returns.
  framework::ResourceDataTree d(
      schema, Value::Map{
                  {"title", Value(" t ")},
                  {"notes", Value("")},
                  {"count", Value(3)},
                  {"on", Value(true)},
                  {"order", Value(Value::List{Value("a")})},
                  {"query", Value(Value::List{Value(Value::Map{{"name", Value("q")}})})},
              });
  EXPECT_EQ(text(&d, "title"), " t ");
  EXPECT_EQ(optionalText(&d, "title"), " t ");
  EXPECT_EQ(optionalText(&d, "notes"), std::nullopt);
  EXPECT_EQ(text(&d, "notes"), "");
  EXPECT_EQ(integer(&d, "count"), 3);
  EXPECT_TRUE(flag(&d, "on"));
  EXPECT_EQ(texts(&d, "order"), strings{"a"});
  // Guards the index on the next line, which would read past the end if no block came back.
  ASSERT_EQ(blocks(&d, "query").size(), 1u);
  // A block taken from the top-level data is itself a map that the element form of text can read.
  EXPECT_EQ(text(blocks(&d, "query")[0], "name"), "q");
  EXPECT_EQ(text(&d, "count"), "");  // of another kind
}

}  // namespace
}  // namespace quorvane
