#include <gtest/gtest.h>

#include "check_type_harness.h"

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
    written w = writeBlock(checkConfigToAPIStatsd, schemaCheckStatsd(),
                           {{"source_ip", Value("10.0.0.1")}}, tc.target);
    EXPECT_EQ(w.status.message(), tc.wantError);
    EXPECT_EQ(w.check.Type, "statsd");
    EXPECT_EQ(w.check.Target, tc.wantTarget);
    EXPECT_TRUE(w.config().empty());
  }
  readBack r =
      readBlock(checkAPIToStateStatsd, "statsd", "statsd", {{"source_ip", "x"}}, "10.0.0.9");
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(r.elem().at("source_ip").AsString(), "10.0.0.9");
  // Filed under the default element hash.
  Value elem(r.elem());
  EXPECT_EQ(r.block.AsSet().Codes()[0],
            framework::HashResource(schemaCheckStatsd()->ElemResource())(elem));
}

}  // namespace
}  // namespace quorvane
