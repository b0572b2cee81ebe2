/*
 * Checks how loosely typed values become plain strings. Lists may hold texts or further lists of
 * texts, and sets are accepted as a source too. An element of the wrong kind is logged and voids
 * the whole result.
 */
#include "quorvane/interface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvane/log.h"

namespace quorvane {
namespace {

using framework::Value;

TEST(InterfaceList, FlattensTextsAndLists) {
  interfaceList l(Value::List{Value("a"), Value(Value::List{Value("b"), Value("c")})});
  EXPECT_EQ(l.List(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(InterfaceList, WrongKindLogsAndGivesNothing) {
  // The sink holds a reference to this vector, so it must be reset before the test returns.
  std::vector<std::string> lines;
  setLogSinkForTesting([&](const std::string& line) { lines.push_back(line); });
  interfaceList l(Value::List{Value("a"), Value(Value::List{Value("b"), Value(7)})});
  // Even the valid "a" ahead of the bad inner list is dropped.
  EXPECT_TRUE(l.List().empty());
  setLogSinkForTesting(nullptr);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "[ERROR] PROVIDER BUG: unable to convert []interface {}{\"b\", 7} to list"});
}

TEST(InterfaceList, FromSetOrList) {
  framework::Set s(framework::HashStringValue, {Value("x")});
  EXPECT_EQ(newInterfaceList(Value(s)).List(), std::vector<std::string>{"x"});
  EXPECT_TRUE(newInterfaceList(Value()).empty());
}

TEST(InterfaceMap, CollectMap) {
  interfaceMap m = newInterfaceMap(Value(Value::Map{
      {"headers", Value(Value::Map{{"Accept", Value("json")}})},
      {"empty", Value(Value::Map{})},
      {"url", Value("https://x")},
  }));
  auto headers = m.CollectMap("headers");
  ASSERT_TRUE(headers.has_value());
  EXPECT_EQ(*headers, (std::map<std::string, std::string>{{"Accept", "json"}}));
  // An empty map and a missing key look alike to the caller.
  EXPECT_FALSE(m.CollectMap("empty").has_value());
  EXPECT_FALSE(m.CollectMap("absent").has_value());
}

}  // namespace
}  // namespace quorvane
