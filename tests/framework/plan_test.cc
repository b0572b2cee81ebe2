#include "framework/plan.h"

#include <gtest/gtest.h>

#include "framework/codec.h"
#include "framework/set.h"

namespace framework {
namespace {

std::string PathText(const AttrPath& p) {
  std::string out;
  for (const auto& s : p) {
    if (s.kind == PathStep::Kind::kAttr) out += "." + s.name;
    if (s.kind == PathStep::Kind::kIndex) out += "[" + std::to_string(s.index) + "]";
    if (s.kind == PathStep::Kind::kKey) out += "[\"" + s.name + "\"]";
  }
  return out;
}

class PlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto m = std::make_shared<SchemaMap>();
    (*m)["id"] = NewSchema({.Type = ValueType::kString, .Optional = true, .Computed = true});
    (*m)["target"] = NewSchema({.Type = ValueType::kString, .Optional = true, .Computed = true});
    (*m)["cid"] = NewSchema({.Type = ValueType::kString, .Computed = true});
    (*m)["note"] = NewSchema({.Type = ValueType::kString, .Optional = true});
    auto step = std::make_shared<Resource>();
    step->Schema["name"] =
        NewSchema({.Type = ValueType::kString, .Required = true, .ForceNew = true});
    step->Schema["size"] = NewSchema({.Type = ValueType::kInt, .Optional = true});
    (*m)["step"] = NewSchema({.Type = ValueType::kList, .Optional = true});
    (*m)["step"]->Elem = step;
    auto q = std::make_shared<Resource>();
    q->Schema["query"] =
        NewSchema({.Type = ValueType::kString, .Required = true, .StateFn = [](const Value& v) {
                     return v.AsString() + "!";
                   }});
    q->Schema["kind"] = NewSchema({.Type = ValueType::kString, .Optional = true, .ForceNew = true});
    (*m)["q"] = NewSchema({.Type = ValueType::kSet, .Optional = true});
    (*m)["q"]->Elem = q;
    schema_ = m;
  }

  Value::Map Prior() {
    return {{"id", "/x/1"},
            {"target", "derived"},
            {"cid", "c"},
            {"note", ""},
            {"step", Value::List{Value(Value::Map{{"name", "a"}, {"size", 1}})}},
            {"q", Value()}};
  }

  std::shared_ptr<SchemaMap> schema_;
};

TEST_F(PlanTest, ComputedValuesStayOnUpdateAndAreUnknownOnCreate) {
  Value::Map config{{"step", Value::List{Value(Value::Map{{"name", "a"}, {"size", 1}})}}};
  auto create = PlanChange(schema_, Value(), config);
  ASSERT_TRUE(create.ok());
  EXPECT_TRUE(create->planned.at("target").IsUnknown());
  EXPECT_TRUE(create->planned.at("cid").IsUnknown());
  EXPECT_TRUE(create->requires_replace.empty());
  auto update = PlanChange(schema_, Value(Prior()), config);
  ASSERT_TRUE(update.ok());
  EXPECT_EQ(update->planned, Prior());  // "" for unset note is no change either
  EXPECT_TRUE(update->requires_replace.empty());
}

TEST_F(PlanTest, NestedForceNewGivesItsOwnPath) {
  Value::Map config{{"step", Value::List{Value(Value::Map{{"name", "b"}, {"size", 1}})}}};
  auto plan = PlanChange(schema_, Value(Prior()), config);
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(plan->requires_replace.size(), 1u);
  EXPECT_EQ(PathText(plan->requires_replace[0]), ".step[0].name");
  // A change of a plain nested attribute is an update.
  Value::Map resize{{"step", Value::List{Value(Value::Map{{"name", "a"}, {"size", 2}})}}};
  EXPECT_TRUE(PlanChange(schema_, Value(Prior()), resize)->requires_replace.empty());
}

// A ForceNew attribute whose configuration is not known yet (it names an
// object being replaced in the same apply) replaces the resource: planning an
// update would end in a replacement only once the value is known.
TEST_F(PlanTest, UnknownForceNewValueReplaces) {
  Value::Map config{
      {"step", Value::List{Value(Value::Map{{"name", Value::Unknown()}, {"size", 1}})}}};
  auto plan = PlanChange(schema_, Value(Prior()), config);
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(plan->requires_replace.size(), 1u);
  EXPECT_EQ(PathText(plan->requires_replace[0]), ".step[0].name");
  EXPECT_TRUE(PlanChange(schema_, Value(), config)->requires_replace.empty());
}

TEST_F(PlanTest, SetElementsKeepRawTextsByCodeAndReplaceAsAWhole) {
  Value el(Value::Map{{"query", "select"}, {"kind", Value()}});
  Value::Map config{{"q", Value(Set(HashResource((*schema_)["q"]->ElemResource()), {el}))}};
  auto create = PlanChange(schema_, Value(), config);
  ASSERT_TRUE(create.ok());
  const Set& planned = create->planned.at("q").AsSet();
  ASSERT_EQ(planned.Len(), 1);
  EXPECT_EQ(planned.List()[0].AsMap().at("query"), Value("select!"));
  EXPECT_EQ(planned.List()[0].AsMap().at("kind"), Value(""));  // filled for hashing
  std::string key = "q." + std::to_string(planned.Codes()[0]) + ".query";
  ASSERT_TRUE(create->raw.count(key)) << key;
  EXPECT_EQ(create->raw.at(key), Value("select"));

  Value::Map prior = Prior();
  prior["q"] = create->planned.at("q");
  Value changed(Value::Map{{"query", "select"}, {"kind", "other"}});
  Value::Map config2{{"step", prior["step"]},
                     {"q", Value(Set(HashResource((*schema_)["q"]->ElemResource()), {changed}))}};
  auto update = PlanChange(schema_, Value(prior), config2);
  ASSERT_TRUE(update.ok());
  ASSERT_EQ(update->requires_replace.size(), 1u);
  EXPECT_EQ(PathText(update->requires_replace[0]), ".q");
  // The same configuration again: the prior set is kept and nothing is replaced.
  Value::Map config3{{"step", prior["step"]}, {"q", config["q"]}};
  auto same = PlanChange(schema_, Value(prior), config3);
  EXPECT_EQ(same->planned.at("q"), prior["q"]);
  EXPECT_TRUE(same->requires_replace.empty());
}

TEST_F(PlanTest, UnknownConfigStaysUnknownAndRemovalPlansNull) {
  Value::Map prior = Prior();
  prior["note"] = Value("old");
  Value::Map config{{"target", Value::Unknown()}, {"step", prior["step"]}};
  auto plan = PlanChange(schema_, Value(prior), config);
  ASSERT_TRUE(plan.ok());
  EXPECT_TRUE(plan->planned.at("target").IsUnknown());
  EXPECT_TRUE(plan->planned.at("note").IsNull());
}

}  // namespace
}  // namespace framework
