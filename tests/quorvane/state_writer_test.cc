/*
 * Writes attributes to state through a writer that remembers its first failure, so callers can
 * make a run of Set calls and check the status once at the end. The error template belongs to the
 * writer, and a single call may replace it.
 */
#include "quorvane/state_writer.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/resource_data_tree.h"
#include "quorvane/schema_builders.h"

namespace quorvane {
namespace {

using framework::Value;
using framework::ValueType;

// Names outside a, b and c make a store fail, which the failure tests rely on.
std::shared_ptr<framework::SchemaMap> schema() {
  return std::make_shared<framework::SchemaMap>(framework::SchemaMap{
      {"a", attr({.Type = ValueType::kString, .Optional = true})},
      {"b", attr({.Type = ValueType::kString, .Optional = true})},
      {"c", attr({.Type = ValueType::kString, .Optional = true})},
  });
}

TEST(StateWriter, StoresEveryAttribute) {
  framework::ResourceDataTree d(schema(), Value::Map{});
  stateWriter w(&d, "Unable to store thing %q attribute: {{err}}");
  w.Set("a", "1");
  w.Set("b", "2");
  EXPECT_TRUE(w.status().ok());
  EXPECT_EQ(d.Get("a"), Value("1"));
  EXPECT_EQ(d.Get("b"), Value("2"));
}

// A failed store ends the read: it is returned, wrapped with the attribute's
// name, and nothing after it is written.
TEST(StateWriter, KeepsTheFirstFailureAndWritesNothingAfterIt) {
  framework::ResourceDataTree d(schema(), Value::Map{});
  stateWriter w(&d, "Unable to store thing %q attribute: {{err}}");
  w.Set("a", "1");
  w.Set("nope", "x");
  // Would fail too, with its own template; the status must still be that of "nope".
  w.Set("missing", "y", "other %q: {{err}}");
  w.Set("c", "3");
  ASSERT_FALSE(w.status().ok());
  // rfind from position 0 tests for a prefix, leaving the wrapped cause open.
  EXPECT_EQ(w.status().message().rfind("Unable to store thing \"nope\" attribute: ", 0), 0u)
      << w.status().message();
  EXPECT_EQ(d.Get("a"), Value("1"));
  // c is a valid name, so its empty value shows that the write was skipped.
  EXPECT_EQ(d.Get("c"), Value(""));
}

TEST(StateWriter, AnAttributeOwnTemplate) {
  framework::ResourceDataTree d(schema(), Value::Map{});
  stateWriter w(&d, "Unable to store thing %q attribute: {{err}}");
  w.Set("nope", "x", "unable to store thing %q attribute: {{err}}");
  EXPECT_EQ(w.status().message().rfind("unable to store thing \"nope\" attribute: ", 0), 0u)
      << w.status().message();
}

}  // namespace
}  // namespace quorvane
