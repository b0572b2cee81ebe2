/*
 * Checks the helpers that build a handler's data from plain maps, using the schemas of the test
 * provider. Each test hands over the values of a prior object, a config or both, then reads the
 * resulting tree the way a handler would, through Get, GetOk, Id and HasChange.
 */
#include "framework/testing/handler_testing.h"

#include <gtest/gtest.h>

#include "testprovider.h"

namespace framework {
namespace {

TEST(HandlerTesting, CreateSeesDefaultsRawTextsAndFilledElements) {
  auto p = testprovider::New();
  const Resource& check = *p->ResourcesMap["qvtest_check"];
  auto d = DataForCreate(check, {{"name", "n"},
                                 {"type", "http"},
                                 {"period", "1m"},
                                 {"http", Value::List{Value(Value::Map{{"url", " u "}})}},
                                 {"metric", Value::List{Value(Value::Map{{"name", "m"}})}},
                                 {"tags", Value(std::vector<std::string>{"a:1"})}});
  ASSERT_TRUE(d.ok()) << d.status().message();
  ResourceDataTree& data = **d;
  EXPECT_EQ(data.Get("period"), Value("1m"));  // planned as written
  EXPECT_EQ(data.state().at("period"), Value("1m"));
  EXPECT_EQ(data.Get("active"), Value(true));
  EXPECT_EQ(data.Get("metric.0.unit"), Value(""));
  EXPECT_EQ(data.Get("metric.0.active"), Value(true));
  // The url keeps both its spaces, while method, absent from the written block, reads as GET.
  EXPECT_EQ(data.Get("http").AsSet().List()[0].AsMap().at("url"), Value(" u "));
  EXPECT_EQ(data.Get("http").AsSet().List()[0].AsMap().at("method"), Value("GET"));
  EXPECT_FALSE(data.GetOk("created").second);  // unknown until the service says
  EXPECT_EQ(data.Id(), "");
  // An int stands where the first config had a text: the result must be an error status, not data.
  EXPECT_FALSE(DataForCreate(check, {{"name", 5}, {"nope", 1}}).ok());
}

TEST(HandlerTesting, UpdateKeepsPriorComputedValuesAndConfigGetsDefaults) {
  auto p = testprovider::New();
  const Resource& check = *p->ResourcesMap["qvtest_check"];
  auto d =
      DataForUpdate(check, {{"id", "/check/1"}, {"name", "n"}, {"type", "http"}, {"timeout", "5s"}},
                    {{"name", "n2"}, {"type", "http"}});
  ASSERT_TRUE(d.ok()) << d.status().message();
  // The config leaves timeout out, so 5s can come from the prior map alone.
  EXPECT_EQ((*d)->Get("timeout"), Value("5s"));
  EXPECT_EQ((*d)->Id(), "/check/1");
  EXPECT_TRUE((*d)->HasChange("name"));
  // There is no prior here, and greeting is not in the config, so hello is filled in from the
  // schema.
  auto info = DataForConfig(p->DataSourcesMap["qvtest_info"]->Schema, {{"name", "x"}});
  ASSERT_TRUE(info.ok());
  EXPECT_EQ((*info)->Get("greeting"), Value("hello"));
}

}  // namespace
}  // namespace framework
