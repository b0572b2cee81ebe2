#include "framework/equivalence.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "framework/codec.h"
#include "framework/plan.h"
#include "framework/set.h"

namespace framework {
namespace {

std::string Lower(const Value& v) {
  std::string t = v.kind() == Value::Kind::kString ? v.AsString() : "";
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

bool CaseBlind(const Value& a, const Value& b) {
  return a.kind() == Value::Kind::kString && b.kind() == Value::Kind::kString &&
         Lower(a) == Lower(b);
}

HashCode HashCaseBlind(Value& v) { return HashString(Lower(v)); }

// One attribute of each shape whose values have another form: a text, a
// list, a map, a set with a case-blind hash (the forms share a code), a set
// with the default hash (they do not), a list of blocks and a set of blocks.
class EquivalenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto text = [] {
      return NewSchema({.Type = ValueType::kString, .Optional = true, .Equivalent = CaseBlind});
    };
    auto m = std::make_shared<SchemaMap>();
    (*m)["id"] = NewSchema({.Type = ValueType::kString, .Optional = true, .Computed = true});
    (*m)["name"] = text();
    (*m)["plain"] = NewSchema({.Type = ValueType::kString, .Optional = true});
    (*m)["names"] = NewSchema({.Type = ValueType::kList, .Optional = true, .Elem = text()});
    (*m)["labels"] = NewSchema({.Type = ValueType::kMap, .Optional = true, .Elem = text()});
    (*m)["tags"] = NewSchema(
        {.Type = ValueType::kSet, .Optional = true, .Elem = text(), .SetFn = HashCaseBlind});
    (*m)["words"] = NewSchema({.Type = ValueType::kSet, .Optional = true, .Elem = text()});
    auto item = std::make_shared<Resource>();
    item->Schema["name"] = text();
    item->Schema["port"] = NewSchema({.Type = ValueType::kInt, .Optional = true});
    item->Schema["cid"] = NewSchema({.Type = ValueType::kString, .Computed = true});
    (*m)["item"] = NewSchema({.Type = ValueType::kList, .Optional = true, .Elem = item});
    (*m)["member"] = NewSchema({.Type = ValueType::kSet, .Optional = true, .Elem = item});
    schema_ = m;
  }

  Value Tags(std::vector<Value> v) { return Value(Set(HashCaseBlind, v)); }
  Value Words(std::vector<Value> v) { return Value(Set(SetHashOf(*schema_->at("words")), v)); }
  static Value Item(Value name, Value port = Value(), Value cid = Value()) {
    return Value(Value::Map{{"name", name}, {"port", port}, {"cid", cid}});
  }
  Value Members(std::vector<Value> v) { return Value(Set(SetHashOf(*schema_->at("member")), v)); }

  std::shared_ptr<SchemaMap> schema_;
};

// What a read keeps against what is held: the held form while the value is
// the same, the value read where it is not (drift), pairing list elements by
// index, map values by key and set elements one to one.
TEST_F(EquivalenceTest, ReadKeepsTheHeldFormOfTheSameValue) {
  struct Case {
    const char* what;
    const char* attr;
    Value held, read, want;
  } cases[] = {
      {"text in another case", "name", "Web", "web", "Web"},
      {"text changed", "name", "Web", "db", "db"},
      {"no equivalence: as read", "plain", "Web", "web", "web"},
      {"held unknown (planned): as read", "name", Value::Unknown(), "web", "web"},
      {"list by index", "names", Value::List{"A", "B", "C"}, Value::List{"a", "x", "c", "d"},
       Value::List{"A", "x", "C", "d"}},
      {"map by key", "labels", Value::Map{{"k", "V"}, {"j", "W"}},
       Value::Map{{"k", "v"}, {"j", "z"}, {"n", "N"}},
       Value::Map{{"k", "V"}, {"j", "z"}, {"n", "N"}}},
      {"set with a case-blind hash", "tags", Tags({"Env:Prod", "Team:A"}),
       Tags({"env:prod", "team:b"}), Tags({"Env:Prod", "team:b"})},
      {"set with a default hash", "words", Words({"Alpha", "beta"}), Words({"alpha", "beta", "g"}),
       Words({"Alpha", "beta", "g"})},
      {"list of blocks, attribute by attribute", "item",
       Value::List{Item("Web", Value(), Value::Unknown()), Item("Db", 5)},
       Value::List{Item("web", 0, "c1"), Item("db", 6, "c2")},
       Value::List{Item("Web", Value(), "c1"), Item("Db", 6, "c2")}},
      {"set of blocks: an element of the same value is held", "member",
       Members({Item("Web", Value(), Value::Unknown()), Item("Db", 5)}),
       Members({Item("web", 0, "c1"), Item("other", 5, "c2")}),
       Members({Item("Web", Value(), "c1"), Item("other", 5, "c2")})},
  };
  for (const auto& c : cases) {
    Value::Map got = KeepEquivalent(*schema_, {{c.attr, c.held}}, {{c.attr, c.read}});
    EXPECT_TRUE(Identical(got.at(c.attr), c.want))
        << c.what << ": " << got.at(c.attr).DebugString() << " want " << c.want.DebugString();
  }
}

// What the plan holds against the prior state: the written value, or the prior
// one where the written one is another form of it (no change, which Terraform
// accepts for a prior value given back); then an update sends what is written.
TEST_F(EquivalenceTest, PlanKeepsThePriorFormOfTheWrittenValue) {
  struct Case {
    const char* what;
    const char* attr;
    Value prior, config, want;
    bool sends_written;
  } cases[] = {
      {"text", "name", "web", "Web", "web", true},
      {"text changed", "name", "web", "Db", "Db", false},
      {"no prior value: as written", "name", Value(), "Web", "Web", false},
      {"list", "names", Value::List{"a", "b"}, Value::List{"A", "B"}, Value::List{"a", "b"}, true},
      {"list changed", "names", Value::List{"a", "b"}, Value::List{"A", "C"}, Value::List{"A", "C"},
       false},
      {"map", "labels", Value::Map{{"k", "v"}}, Value::Map{{"k", "V"}}, Value::Map{{"k", "v"}},
       true},
      {"set with a case-blind hash", "tags", Tags({"env:prod"}), Tags({"Env:Prod"}),
       Tags({"env:prod"}), true},
      {"set with a default hash", "words", Words({"alpha"}), Words({"Alpha"}), Words({"alpha"}),
       true},
      {"set with another element", "words", Words({"alpha"}), Words({"Alpha", "b"}),
       Words({"Alpha", "b"}), false},
      {"list of blocks", "item", Value::List{Item("web", 0, "c1")}, Value::List{Item("Web")},
       Value::List{Item("web", 0, "c1")}, true},
      {"set of blocks", "member", Members({Item("web", 0, "c1")}), Members({Item("Web")}),
       Members({Item("web", 0, "c1")}), true},
  };
  for (const auto& c : cases) {
    Value::Map prior{{"id", "x"}, {c.attr, c.prior}};
    auto plan = PlanChange(schema_, Value(prior), {{c.attr, c.config}});
    ASSERT_TRUE(plan.ok()) << c.what;
    const Value& got = plan->planned.at(c.attr);
    EXPECT_TRUE(Identical(got, c.want))
        << c.what << ": " << got.DebugString() << " want " << c.want.DebugString();
    EXPECT_EQ(!plan->raw.empty(), c.sends_written) << c.what;
  }
}

// Computed attributes the service renews: unknown in a plan that updates the
// object, or that changes the attributes they follow; kept otherwise.
TEST(RenewedAttributes, PlannedUnknownWhereTheServiceRenewsThem) {
  auto m = std::make_shared<SchemaMap>();
  (*m)["id"] = NewSchema({.Type = ValueType::kString, .Optional = true, .Computed = true});
  (*m)["name"] = NewSchema({.Type = ValueType::kString, .Optional = true});
  (*m)["peers"] = NewSchema({.Type = ValueType::kList,
                             .Optional = true,
                             .Elem = NewSchema({.Type = ValueType::kString})});
  (*m)["modified"] =
      NewSchema({.Type = ValueType::kInt, .Computed = true, .RenewedOnUpdate = true});
  (*m)["peer_ids"] = NewSchema({.Type = ValueType::kList,
                                .Computed = true,
                                .Elem = NewSchema({.Type = ValueType::kString}),
                                .RenewedWith = {"peers"}});
  Resource r{.Schema = *m};
  Value prior(Value::Map{{"id", "x"},
                         {"name", "a"},
                         {"peers", Value::List{"p"}},
                         {"modified", 1},
                         {"peer_ids", Value::List{"/p/1"}}});
  struct Case {
    const char* what;
    Value::Map config;
    bool modified, peer_ids;  // planned unknown
  } cases[] = {
      {"nothing changes", {{"name", "a"}, {"peers", Value::List{"p"}}}, false, false},
      {"another attribute changes", {{"name", "b"}, {"peers", Value::List{"p"}}}, true, false},
      {"the followed attribute changes",
       {{"name", "a"}, {"peers", Value::List{"p", "q"}}},
       true,
       true},
      {"it becomes unknown", {{"name", "a"}, {"peers", Value::Unknown()}}, true, true},
  };
  for (const auto& c : cases) {
    auto plan = PlanResource(r, m, prior, c.config);
    ASSERT_TRUE(plan.ok()) << c.what;
    EXPECT_EQ(plan->planned.at("modified").IsUnknown(), c.modified) << c.what;
    EXPECT_EQ(plan->planned.at("peer_ids").IsUnknown(), c.peer_ids) << c.what;
  }
  // Created: unknown as every computed value.
  auto create = PlanResource(r, m, Value(), {{"name", "a"}});
  ASSERT_TRUE(create.ok());
  EXPECT_TRUE(create->planned.at("modified").IsUnknown());
}

}  // namespace
}  // namespace framework
