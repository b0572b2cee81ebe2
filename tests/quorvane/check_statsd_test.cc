#include <gtest/gtest.h>

#include "check_type_harness.h"
#include "framework/testing/handler_testing.h"
#include "quorvane/check.h"
#include "quorvane/resource_quorvane_check.h"

namespace quorvane {
namespace {

using framework::Value;
using namespace type_harness;

TEST(StatsdType, TargetRuleAndRead) {
  struct Case {
    std::string target;
    std::string wantError;
    std::string wantTarget;
  };
  const std::vector<Case> cases = {
      {"", "", "10.0.0.1"},
      {"10.0.0.1", "", "10.0.0.1"},
      {"10.0.0.2", "Target (\"10.0.0.2\") must match source_ip (\"10.0.0.1\")", "10.0.0.2"},
  };
  for (const Case& tc : cases) {
    written w = writeBlock(kCheckStatsd, {{"source_ip", Value("10.0.0.1")}}, tc.target);
    EXPECT_EQ(w.status.message(), tc.wantError);
    EXPECT_EQ(w.check.Type, "statsd");
    EXPECT_EQ(w.check.Target, tc.wantTarget);
    EXPECT_TRUE(w.config().empty());
  }
  readBack r = readBlock(kCheckStatsd.reader, "statsd", "statsd", {{"source_ip", "x"}}, "10.0.0.9");
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(r.elem().at("source_ip").AsString(), "10.0.0.9");
  // Filed under the default element hash.
  Value elem(r.elem());
  EXPECT_EQ(r.block.AsSet().Codes()[0],
            framework::HashResource(kCheckStatsd.schema()->ElemResource())(elem));
}

// On update the plan carries the prior target over when none is configured; a
// target that was only derived from the old source_ip follows the new one, while
// a configured one must still match.
TEST(StatsdType, UpdateMovesAnUnconfiguredTarget) {
  auto withSource = [](const std::string& ip) {
    return Value::Map{
        {"name", Value("statsd")},
        {"metric",
         Value(Value::List{Value(Value::Map{{"name", Value("m")}, {"type", Value("numeric")}})})},
        {"statsd", Value(Value::List{Value(Value::Map{{"source_ip", Value(ip)}})})},
    };
  };
  // The prior state holds the target that the old source_ip produced, as a plain value with
  // nothing in it to say it was derived.
  Value::Map state = withSource("10.0.0.1");
  state["id"] = Value("/check_bundle/1");
  state["target"] = Value("10.0.0.1");

  auto d = framework::DataForUpdate(*resourceCheck(), state, withSource("10.0.0.2"));
  ASSERT_TRUE(d.ok()) << d.status().message();
  quorvaneCheck c = newQuorvaneCheck();
  ASSERT_TRUE(c.ParseConfig(d->get()).ok());
  EXPECT_EQ(c.Target, "10.0.0.2");

  Value::Map configured = withSource("10.0.0.2");
  configured["target"] = Value("10.0.0.1");
  d = framework::DataForUpdate(*resourceCheck(), state, configured);
  ASSERT_TRUE(d.ok()) << d.status().message();
  // A fresh check is needed because the first one already holds a parsed target.
  quorvaneCheck refused = newQuorvaneCheck();
  EXPECT_EQ(refused.ParseConfig(d->get()).message(),
            "unable to parse check type: Unable to parse type \"statsd\": Target "
            "(\"10.0.0.1\") must match source_ip (\"10.0.0.2\")");
}

}  // namespace
}  // namespace quorvane
