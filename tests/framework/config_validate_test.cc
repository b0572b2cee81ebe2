#include "framework/config_validate.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/format.h"
#include "framework/codec.h"
#include "framework/set.h"

namespace framework {
namespace {

std::shared_ptr<Schema> text() { return NewSchema({.Type = ValueType::kString, .Optional = true}); }

// A block of the given collection type whose element holds a and b, each
// declared to conflict with the other under the block's key.
std::shared_ptr<Schema> pairBlock(ValueType type, const std::string& key) {
  auto elem = std::make_shared<Resource>();
  elem->Schema["a"] = text();
  elem->Schema["a"]->ConflictsWith = {key + ".b"};
  elem->Schema["b"] = text();
  elem->Schema["b"]->ConflictsWith = {key + ".a"};
  auto s = NewSchema({.Type = type, .Optional = true});
  s->Elem = elem;
  return s;
}

// list "one" (at most one element), list "many" with a list "inner" inside,
// set "pairs", and two top-level blocks "x" and "y" that conflict.
SchemaMap conflictSchema() {
  SchemaMap m;
  m["one"] = pairBlock(ValueType::kList, "one");
  m["one"]->MaxItems = 1;
  m["pairs"] = pairBlock(ValueType::kSet, "pairs");
  auto many = std::make_shared<Resource>();
  many->Schema["inner"] = pairBlock(ValueType::kList, "many.inner");
  m["many"] = NewSchema({.Type = ValueType::kList, .Optional = true});
  m["many"]->Elem = many;
  m["x"] = pairBlock(ValueType::kList, "x");
  m["x"]->ConflictsWith = {"y"};
  m["y"] = pairBlock(ValueType::kList, "y");
  m["y"]->ConflictsWith = {"x"};
  return m;
}

Value elem(const char* a, const char* b) {
  return Value(Value::Map{{"a", a ? Value(a) : Value()}, {"b", b ? Value(b) : Value()}});
}

struct conflictCase {
  std::string name;
  Value::Map config;
  std::vector<std::string> errors;  // texts the summaries hold, in order
};

void PrintTo(const conflictCase& c, std::ostream* os) { *os << c.name; }

class ConflictsInBlocks : public ::testing::TestWithParam<conflictCase> {};

TEST_P(ConflictsInBlocks, FireWithinTheSameElement) {
  SchemaMap schema = conflictSchema();
  std::vector<Diag> got = ValidateConfig(schema, GetParam().config);
  const std::vector<std::string>& want = GetParam().errors;
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NE(got[i].summary.find(want[i]), std::string::npos) << got[i].summary;
  }
}

std::vector<conflictCase> conflictCases() {
  Set both(HashResource(conflictSchema().at("pairs")->ElemResource()),
           {elem("1", nullptr), elem("2", "3")});
  Set apart(HashResource(conflictSchema().at("pairs")->ElemResource()),
            {elem("1", nullptr), elem(nullptr, "3")});
  Value many(Value::List{
      Value(Value::Map{{"inner", Value(Value::List{elem("1", nullptr)})}}),
      Value(Value::Map{{"inner", Value(Value::List{elem("1", "2")})}}),
  });
  return {
      {"single_list_element",
       {{"one", Value(Value::List{elem("1", "2")})}},
       {"\"one.0.a\": conflicts with one.b", "\"one.0.b\": conflicts with one.a"}},
      {"single_list_element_apart", {{"one", Value(Value::List{elem("1", nullptr)})}}, {}},
      {"set_elements",
       {{"pairs", Value(both)}},
       {"conflicts with pairs.b", "conflicts with pairs.a"}},
      {"set_elements_apart", {{"pairs", Value(apart)}}, {}},
      {"nested_in_the_second_element",
       {{"many", many}},
       {"\"many.1.inner.0.a\": conflicts with many.inner.b",
        "\"many.1.inner.0.b\": conflicts with many.inner.a"}},
      {"top_level_blocks",
       {{"x", Value(Value::List{elem("1", nullptr)})},
        {"y", Value(Value::List{elem(nullptr, "2")})}},
       {"\"x\": conflicts with y", "\"y\": conflicts with x"}},
      {"empty_block_is_unset",
       {{"x", Value(Value::List{elem("1", nullptr)})}, {"y", Value(Value::List{})}},
       {}},
  };
}

INSTANTIATE_TEST_SUITE_P(Validate, ConflictsInBlocks, ::testing::ValuesIn(conflictCases()),
                         [](const auto& info) { return info.param.name; });

// Blocks with item counts: "pair" at least two, "single" a set of at most
// one, "needed" required, each element's "a" and "b" in conflict; the blocks
// "x" and "y" in conflict; and "named", whose elements require a name.
SchemaMap countSchema() {
  SchemaMap m = conflictSchema();
  m["pair"] = pairBlock(ValueType::kList, "pair");
  m["pair"]->MinItems = 2;
  m["single"] = pairBlock(ValueType::kSet, "single");
  m["single"]->MaxItems = 1;
  m["needed"] = pairBlock(ValueType::kList, "needed");
  m["needed"]->Optional = false;
  m["needed"]->Required = true;
  auto named = std::make_shared<Resource>();
  named->Schema["a"] = text();
  named->Schema["name"] = NewSchema({.Type = ValueType::kString, .Required = true});
  m["named"] = NewSchema({.Type = ValueType::kList, .Optional = true, .Elem = named});
  return m;
}

class BlocksThatMayNotCome : public ::testing::TestWithParam<conflictCase> {};

// A dynamic block of unknown count (current Terraform: the collection unknown;
// 0.12: an element of unknown values in its place) is neither set nor
// missing: no conflict, no item count, no required block refused for it; the
// blocks written for certain are counted, and a stand-in's contents checked.
TEST_P(BlocksThatMayNotCome, WaitForTheirCount) {
  std::vector<Diag> got = ValidateConfig(countSchema(), GetParam().config);
  const std::vector<std::string>& want = GetParam().errors;
  ASSERT_EQ(got.size(), want.size()) << (got.empty() ? "" : got.front().summary);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NE(got[i].summary.find(want[i]), std::string::npos) << got[i].summary;
  }
}

std::vector<conflictCase> countCases() {
  const Value standIn(Value::Map{{"a", Value::Unknown()}, {"b", Value()}});
  const Value needed(Value::List{elem("n", nullptr)});
  auto list = [](Value::List l) { return Value(std::move(l)); };
  auto set = [](const std::vector<Value>& l) {
    return Value(Set(HashResource(countSchema().at("single")->ElemResource()), l));
  };
  return {
      {"pair_of_one_stand_in", {{"needed", needed}, {"pair", list({standIn})}}, {}},
      {"pair_of_one_and_a_stand_in",
       {{"needed", needed}, {"pair", list({elem("1", nullptr), standIn})}},
       {}},
      {"pair_of_one",
       {{"needed", needed}, {"pair", list({elem("1", nullptr)})}},
       {"pair: attribute supports 2 item as a minimum, config has 1 declared"}},
      {"single_and_a_stand_in",
       {{"needed", needed}, {"single", set({elem("1", nullptr), standIn})}},
       {}},
      {"single_twice",
       {{"needed", needed}, {"single", set({elem("1", nullptr), elem("2", nullptr)})}},
       {"single: attribute supports 1 item maximum, config has 2 declared"}},
      {"needed_as_a_stand_in", {{"needed", list({standIn})}}, {}},
      {"needed_of_unknown_count", {{"needed", Value::Unknown()}}, {}},
      {"needed_missing", {{"needed", list({})}}, {"\"needed\": required field is not set"}},
      {"x_stand_in_beside_y",
       {{"needed", needed}, {"x", list({standIn})}, {"y", list({elem(nullptr, "2")})}},
       {}},
      {"x_of_unknown_count_beside_y",
       {{"needed", needed}, {"x", Value::Unknown()}, {"y", list({elem(nullptr, "2")})}},
       {}},
      {"x_and_y_written",
       {{"needed", needed},
        {"x", list({elem("1", nullptr), standIn})},
        {"y", list({elem(nullptr, "2")})}},
       {"\"x\": conflicts with y", "\"y\": conflicts with x"}},
      // The content of every block it stands for.
      {"stand_in_contents",
       {{"needed", needed},
        {"named", list({Value(Value::Map{{"a", Value::Unknown()}, {"name", Value()}})})}},
       {"\"named.0.name\": required field is not set"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Validate, BlocksThatMayNotCome, ::testing::ValuesIn(countCases()),
                         [](const auto& info) { return info.param.name; });

// Lists and sets of texts, at the top and inside a list block, and a map.
SchemaMap nullSchema() {
  auto texts = [](ValueType t) {
    auto s = NewSchema({.Type = t, .Optional = true});
    s->Elem = NewSchema({.Type = ValueType::kString});
    return s;
  };
  SchemaMap m;
  m["l"] = texts(ValueType::kList);
  m["s"] = texts(ValueType::kSet);
  m["m"] = texts(ValueType::kMap);
  auto block = std::make_shared<Resource>();
  block->Schema["tags"] = texts(ValueType::kList);
  m["b"] = NewSchema({.Type = ValueType::kList, .Optional = true});
  m["b"]->Elem = block;
  return m;
}

struct nullCase {
  std::string name;
  Value::Map config;
  std::vector<AttrPath> errors;  // where a null element is refused
};

void PrintTo(const nullCase& c, std::ostream* os) { *os << c.name; }

class NullElements : public ::testing::TestWithParam<nullCase> {};

// A null element of a list or set means nothing to a service: refused, as the
// SDK does, with the element's path; so is a null map value, which no service
// keeps (planned without it, the plan would not be the value written).
TEST_P(NullElements, AreRefusedInListsSetsAndMaps) {
  std::vector<Diag> got = ValidateConfig(nullSchema(), GetParam().config);
  const std::vector<AttrPath>& want = GetParam().errors;
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(got[i].error);
    const bool map = !want[i].empty() && want[i].back().kind == PathStep::Kind::kKey;
    EXPECT_EQ(got[i].summary, map ? "Null value found in map" : "Null value found in list");
    EXPECT_EQ(got[i].detail, map ? "Null values are not allowed for this attribute value: leave "
                                   "the key out."
                                 : "Null values are not allowed for this attribute value.");
    ASSERT_EQ(got[i].path.size(), want[i].size()) << got[i].summary;
    for (size_t j = 0; j < want[i].size(); ++j) {
      EXPECT_EQ(got[i].path[j].name, want[i][j].name);
      EXPECT_EQ(got[i].path[j].index, want[i][j].index);
    }
  }
}

std::vector<nullCase> nullCases() {
  Value texts(Value::List{Value("a"), Value()});
  AttrPath l = Append({}, "l");
  return {
      {"list", {{"l", texts}}, {AppendIndex(l, 1)}},
      {"set", {{"s", Value(Set(HashStringValue, {Value()}))}}, {Append({}, "s")}},
      {"list_in_a_block",
       {{"b", Value(Value::List{Value(Value::Map{{"tags", texts}})})}},
       {AppendIndex(Append(AppendIndex(Append({}, "b"), 0), "tags"), 1)}},
      {"map_value",
       {{"m", Value(Value::Map{{"j", Value("v")}, {"k", Value()}})}},
       {AppendKey(Append({}, "m"), "k")}},
      {"texts", {{"l", Value(Value::List{Value("a"), Value("")})}}, {}},
  };
}

INSTANTIATE_TEST_SUITE_P(Validate, NullElements, ::testing::ValuesIn(nullCases()),
                         [](const auto& info) { return info.param.name; });

// Messages name a set element, which has no index, by its content as
// configuration writes it, never by its hash code.
TEST(ValidateMessages, NameSetElementsByTheirContent) {
  auto alias = std::make_shared<Resource>();
  alias->Schema["name"] = NewSchema({.Type = ValueType::kString, .Required = true});
  auto email = std::make_shared<Resource>();
  email->Schema["address"] = text();
  email->Schema["kind"] = NewSchema({.Type = ValueType::kString, .Required = true});
  email->Schema["port"] = NewSchema({.Type = ValueType::kInt, .Optional = true});
  email->Schema["token"] =
      NewSchema({.Type = ValueType::kString, .Optional = true, .Sensitive = true});
  email->Schema["id"] = NewSchema({.Type = ValueType::kString, .Computed = true});
  email->Schema["alias"] = NewSchema({.Type = ValueType::kList, .Optional = true, .Elem = alias});
  SchemaMap m;
  m["email"] = NewSchema({.Type = ValueType::kSet, .Optional = true, .Elem = email});
  m["tags"] =
      NewSchema({.Type = ValueType::kSet,
                 .Optional = true,
                 .Elem = NewSchema({.Type = ValueType::kString,
                                    .ValidateFn = [](const Value& v, const std::string& key) {
                                      Diagnostics d;
                                      if (v.AsString() == "bad")
                                        d.errors.push_back(qv::Errorf("%s: no category", key));
                                      return d;
                                    }})});
  auto emails = [&](Value::Map e) {
    for (const char* k : {"address", "kind", "port", "token", "id", "alias"})
      if (!e.count(k)) e[k] = Value();
    return Value::Map{{"email", Value(Set(SetHashOf(*m.at("email")), {Value(std::move(e))}))}};
  };
  struct Case {
    const char* name;
    Value::Map config;
    std::string want;
  } cases[] = {
      {"required member", emails({{"address", "ops@example.com"}, {"port", 25}}),
       "\"email[{address = \"ops@example.com\", port = 25}].kind\": required field is not set"},
      {"computed member set", emails({{"address", "a@b"}, {"kind", "k"}, {"id", "x"}}),
       "\"email[{address = \"a@b\", id = \"x\", kind = \"k\"}].id\": this field cannot be set"},
      {"sensitive member hidden", emails({{"token", "s3cr3t-value"}}),
       "\"email[{token = (sensitive)}].kind\": required field is not set"},
      {"inside a list in the element",
       emails({{"kind", "k"}, {"alias", Value(Value::List{Value(Value::Map{{"name", Value()}})})}}),
       "\"email[{kind = \"k\"}].alias.0.name\": required field is not set"},
      {"a set of texts",
       {{"tags", Value(Set(SetHashOf(*m.at("tags")), {Value("bad")}))}},
       "tags[\"bad\"]: no category"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Diag> got = ValidateConfig(m, c.config);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].summary, c.want);
  }
}

// A check of the whole configuration may name the attribute an error is about,
// so that Terraform points at that block rather than at the resource.
TEST(ValidateResourceConfig, ErrorsAtTheirKey) {
  Resource r;
  r.Schema["rule"] = NewSchema({.Type = ValueType::kList, .Optional = true});
  r.ValidateConfigFn = [](const Value::Map&) {
    Diagnostics d;
    d.errors.push_back(qv::Status::Error("at the second rule's name"));
    d.errorKeys.push_back("rule.1.name");
    d.errors.push_back(qv::Status::Error("about the resource"));
    return d;
  };
  std::vector<Diag> got = ValidateResourceConfig(r, r.Schema, {});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].summary, "at the second rule's name");
  AttrPath want = Append(AppendIndex(Append({}, "rule"), 1), "name");
  ASSERT_EQ(got[0].path.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[0].path[i].kind, want[i].kind) << i;
    EXPECT_EQ(got[0].path[i].name, want[i].name) << i;
    EXPECT_EQ(got[0].path[i].index, want[i].index) << i;
  }
  EXPECT_TRUE(got[1].path.empty());
}

}  // namespace
}  // namespace framework
