#include <gtest/gtest.h>

#include "check_type_test_util.h"

namespace quorvane {
namespace {

using framework::Value;
using namespace testing_util;

TEST(VORNWriter, FixedTargetAndQuery) {
  written w = runWriter(kCheckVORN, {{"query", Value("find('cpu') | stats")}}, "example.com");
  ASSERT_TRUE(w.status.ok());
  EXPECT_EQ(w.check.Type, "vorn");
  EXPECT_EQ(w.check.Target, "q._vorn");
  EXPECT_EQ(w.config(), (configMap{{"query", "find('cpu') | stats"}}));

  // The type and target are set before any element is looked at.
  quorvaneCheck c = newQuorvaneCheck();
  ASSERT_TRUE(writeCheckType(kCheckVORN, &c, {}).ok());
  EXPECT_EQ(c.Type, "vorn");
  EXPECT_EQ(c.Target, "q._vorn");
}

TEST(VORNReader, Table) {
  struct Case {
    configMap config;
    std::string wantQuery;
  };
  const Case cases[] = {
      {{{"query", "find('cpu')"}}, "find('cpu')"},
      {{}, ""},
      // Other keys are ignored silently.
      {{{"query", "q"}, {"foo", "1"}, {"reverse:secret_key", "s"}}, "q"},
  };
  for (const Case& tc : cases) {
    readBack r = runReader(kCheckVORN.reader, "vorn", "vorn", tc.config);
    ASSERT_TRUE(r.status.ok()) << r.status.message();
    EXPECT_EQ(r.element.at("query").AsString(), tc.wantQuery);
    EXPECT_TRUE(r.logLines.empty());
  }
}

TEST(VORNHash, CanonicalText) {
  Value e(Value::Map{{"query", Value("  find('cpu') \n")}});
  EXPECT_EQ(kCheckVORN.hash(e), framework::HashString("find('cpu')"));
  Value empty(Value::Map{{"query", Value("")}});
  EXPECT_EQ(kCheckVORN.hash(empty), framework::HashString(""));
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// The check resource declares these blocks, and the dispatch finds each by its
// block name and by the service's type name.
TEST(CheckTypeRegistry, BlocksAndServiceTypes) {
  struct Case {
    const char* block;
    const char* serviceType;
    framework::ValueType shape;
  };
  const Case cases[] = {
      {"vorn", "vorn", framework::ValueType::kSet},
      {"cloudwatch", "cloudwatch", framework::ValueType::kSet},
      {"consul", "consul", framework::ValueType::kList},
      {"dns", "dns", framework::ValueType::kSet},
      {"external", "external", framework::ValueType::kSet},
      {"httptrap", "httptrap", framework::ValueType::kSet},
      {"icmp_ping", "ping_icmp", framework::ValueType::kSet},
  };
  const framework::SchemaMap& schema = testing_util::checkResourceSchema();
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.block);
    ASSERT_EQ(schema.count(tc.block), 1u);
    EXPECT_EQ(schema.at(tc.block)->Type, tc.shape);
    EXPECT_EQ(schema.at(tc.block)->MaxItems, 1);
    EXPECT_FALSE(schema.at(tc.block)->ElemResource()->Schema.empty());
    const checkType* byBlock = findCheckTypeByBlock(tc.block);
    ASSERT_NE(byBlock, nullptr);
    EXPECT_STREQ(byBlock->serviceType, tc.serviceType);
    const checkType* byType = findCheckTypeByServiceType(tc.serviceType);
    ASSERT_NE(byType, nullptr);
    EXPECT_STREQ(byType->block, tc.block);
  }
  quorvaneCheck c;
  c.Type = "icmp_ping";
  auto d = testing_util::dataFor(testing_util::checkResourceSchema(), {});
  EXPECT_EQ(parseCheckTypeConfig(&c, d.get()).message(), "check type \"icmp_ping\" not supported");
}

}  // namespace
}  // namespace quorvane
