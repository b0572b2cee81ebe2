/*
 * Checks how values read back are merged with values held before: KeepUnset keeps a null where the
 * read gives the type's zero, and WithZeroValues turns nulls into zeros when nothing is held. The
 * fixture builds one schema, and the tests put held and read maps over its attributes and compare
 * the merged map. Sets need a second look, because two sets are equal when their element codes
 * are, whatever the members hold. The tests therefore compare debug texts, codes or element lists
 * as well.
 */
#include "framework/unset.h"

#include <gtest/gtest.h>

#include "framework/codec.h"
#include "framework/set.h"

namespace framework {
namespace {

// One attribute of every kind the rule meets: primitives, collections of
// texts, a block list and two block sets, one with a hash of its own that
// would tell null from "".
class KeepUnsetTest : public ::testing::Test {
 protected:
  // Runs before each test, so a change one test makes to the schema cannot reach the next.
  void SetUp() override {
    auto m = std::make_shared<SchemaMap>();
    (*m)["note"] = NewSchema({.Type = ValueType::kString, .Optional = true});
    (*m)["count"] = NewSchema({.Type = ValueType::kInt, .Optional = true});
    (*m)["ratio"] = NewSchema({.Type = ValueType::kFloat, .Optional = true});
    (*m)["on"] = NewSchema({.Type = ValueType::kBool, .Optional = true});
    (*m)["tags"] = NewSchema({.Type = ValueType::kSet,
                              .Optional = true,
                              .Elem = NewSchema({.Type = ValueType::kString})});
    (*m)["labels"] = NewSchema({.Type = ValueType::kMap,
                                .Optional = true,
                                .Elem = NewSchema({.Type = ValueType::kString})});
    // A list element has no code, so its counterpart in the held list is found by index. The
    // nested names list puts a collection inside a block, where an empty list must count as a zero
    // too.
    auto step = std::make_shared<Resource>();
    step->Schema["to"] = NewSchema({.Type = ValueType::kString, .Optional = true});
    step->Schema["size"] = NewSchema({.Type = ValueType::kInt, .Optional = true});
    step->Schema["names"] = NewSchema({.Type = ValueType::kList,
                                       .Optional = true,
                                       .Elem = NewSchema({.Type = ValueType::kString})});
    (*m)["step"] = NewSchema({.Type = ValueType::kList, .Optional = true, .Elem = step});
    // cid is computed but not optional: the configuration leaves it null and the read supplies it,
    // so a merged element can mix a kept null (port) with a filled-in value (cid).
    auto rule = std::make_shared<Resource>();
    rule->Schema["to"] = NewSchema({.Type = ValueType::kString, .Optional = true});
    rule->Schema["port"] = NewSchema({.Type = ValueType::kInt, .Optional = true});
    rule->Schema["cid"] = NewSchema({.Type = ValueType::kString, .Computed = true});
    (*m)["rule"] = NewSchema({.Type = ValueType::kSet, .Optional = true, .Elem = rule});
    auto pick = std::make_shared<Resource>();
    pick->Schema["to"] = NewSchema({.Type = ValueType::kString, .Optional = true});
    pick->Schema["via"] = NewSchema({.Type = ValueType::kString, .Optional = true});
    (*m)["pick"] = NewSchema({.Type = ValueType::kSet, .Optional = true, .Elem = pick});
    (*m)["pick"]->SetFn = [](Value& v) {
      // DebugString is used for via because it also accepts a null and writes it differently from
      // "", while to goes through AsString and must hold a text. Both members must be present,
      // since at() throws on a missing key.
      return HashString(v.AsMap().at("to").AsString() + v.AsMap().at("via").DebugString());
    };
    schema_ = m;
  }

  // Builds the set with the hash that the named attribute's schema gives, so its codes can be
  // compared with those in a merged result. The name must be an attribute set up in SetUp, or at()
  // throws.
  Value SetOf(const std::string& name, std::vector<Value> items) {
    return Value(Set(SetHashOf(*schema_->at(name)), items));
  }

  // Filled by SetUp; SetOf dereferences it, so sets can be built inside a test body but not
  // before.
  std::shared_ptr<SchemaMap> schema_;
};

// The block builders write every member, null ones included, so lookups with at() find the key and
// an unset member shows up as an explicit null.
Value Step(Value to, Value size, Value names) {
  return Value(Value::Map{{"to", to}, {"size", size}, {"names", names}});
}
Value Rule(Value to, Value port, Value cid) {
  return Value(Value::Map{{"to", to}, {"port", port}, {"cid", cid}});
}
Value Pick(Value to, Value via) { return Value(Value::Map{{"to", to}, {"via", via}}); }

// Each row merges one attribute. A null held against 0 gives null, against 5 gives 5; "x" held
// against "" gives "", since a value that was set and then emptied is a real change. The reverse
// holds too: a held "" survives a null read.
TEST_F(KeepUnsetTest, NullHeldAndZeroReadStayNullAnythingElseIsTheServices) {
  const Value empty_tags = SetOf("tags", {});
  struct Case {
    const char* name;
    std::string attr;
    Value held, read, want;
  } cases[] = {
      {"unset text read as empty", "note", Value(), "", Value()},
      {"unset number read as 0", "count", Value(), 0, Value()},
      {"unset fraction read as 0", "ratio", Value(), 0.0, Value()},
      {"unset bool read as false", "on", Value(), false, Value()},
      {"unset set read as empty", "tags", Value(), empty_tags, Value()},
      {"unset map read as empty", "labels", Value(), Value(Value::Map{}), Value()},
      {"filled in by the service", "note", Value(), "from service", "from service"},
      {"filled-in number", "count", Value(), 5, 5},
      {"empty text held, read null", "note", "", Value(), ""},
      {"false held, read null", "on", false, Value(), false},
      {"empty set held, read null", "tags", empty_tags, Value(), empty_tags},
      {"a value changed to zero by the service", "note", "x", "", ""},
      {"unknown in the plan", "note", Value::Unknown(), "", ""},
      {"list element members by index", "step", Value(Value::List{Step(Value(), Value(), Value())}),
       Value(Value::List{Step("", 0, Value(Value::List{}))}),
       Value(Value::List{Step(Value(), Value(), Value())})},
      {"an element with no counterpart (import) keeps what is set", "step", Value(),
       Value(Value::List{Step("a", 0, Value(Value::List{}))}),
       Value(Value::List{Step("a", Value(), Value())})},
      {"a configured zero in an element stays", "step", Value(Value::List{Step("", 0, Value())}),
       Value(Value::List{Step("", 0, Value(Value::List{}))}),
       Value(Value::List{Step("", 0, Value())})},
      {"no blocks stay empty, never null", "step", Value(), Value(), Value(Value::List{})},
      {"a set element by its code, computed member filled", "rule",
       SetOf("rule", {Rule("a", Value(), Value())}), SetOf("rule", {Rule("a", 0, "c1")}),
       SetOf("rule", {Rule("a", Value(), "c1")})},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, as all rows share the same two expectations.
    SCOPED_TRACE(c.name);
    Value::Map got = KeepUnset(*schema_, {{c.attr, c.held}}, {{c.attr, c.read}});
    // Sets compare by codes: the texts tell null members from zero ones.
    EXPECT_EQ(got.at(c.attr), c.want);
    EXPECT_EQ(got.at(c.attr).DebugString(), c.want.DebugString());
  }
}

TEST_F(KeepUnsetTest, SetElementsKeepTheirIdentity) {
  // Two elements read with zeros: both stay, each under its own code.
  Value read = SetOf("rule", {Rule("a", 0, "c1"), Rule("b", 0, "c2")});
  // The whole set is held as null, so neither element has a counterpart and each port of 0 has to
  // become null without help from a held element.
  Value::Map got = KeepUnset(*schema_, {{"rule", Value()}}, {{"rule", read}});
  // A length of 1 would mean that the merge had dropped or folded together an element.
  ASSERT_EQ(got.at("rule").AsSet().Len(), 2);
  EXPECT_EQ(got.at("rule").AsSet().Codes(), read.AsSet().Codes());
  // Equal codes alone would also pass if the read came back untouched; this shows that the zeros
  // really were replaced.
  for (const auto& e : got.at("rule").AsSet().List()) EXPECT_TRUE(e.AsMap().at("port").IsNull());

  // A hash of its own that would tell null from "" sees the zero value: the
  // element takes the null and keeps its code.
  Value picks = SetOf("pick", {Pick("a", ""), Pick("a", "x")});
  // Here the attribute is missing from the held map instead of being null, and the outcome is to
  // be the same.
  got = KeepUnset(*schema_, {}, {{"pick", picks}});
  ASSERT_EQ(got.at("pick").AsSet().Len(), 2);
  // Hashing Pick("a", null) afresh would give another code than Pick("a", ""), so the codes match
  // when each element stays under the code it was read with.
  EXPECT_EQ(got.at("pick").AsSet().Codes(), picks.AsSet().Codes());
  // Compared as text on purpose: the expected set hashes its null member afresh and so files it
  // under another code, which a comparison of the sets themselves would report as a difference.
  EXPECT_EQ(got.at("pick").DebugString(),
            SetOf("pick", {Pick("a", Value()), Pick("a", "x")}).DebugString());
}

// A read with nothing held (after an import) keeps every value it gives,
// zeros too, and takes the zero value where it gives none, in elements too.
TEST_F(KeepUnsetTest, ReadWithNothingHeldKeepsZerosAndFillsNulls) {
  // ratio and tags are left out altogether, while count and labels are present as null; both kinds
  // of gap must be filled.
  Value::Map read{{"note", ""},
                  {"count", Value()},
                  {"on", false},
                  {"labels", Value()},
                  {"step", Value::List{Step(Value(), 0, Value())}},
                  {"rule", SetOf("rule", {Rule("a", Value(), "c1")})}};
  Value::Map got = WithZeroValues(*schema_, read);
  EXPECT_EQ(got.at("note"), Value(""));
  EXPECT_EQ(got.at("count"), Value(0));
  EXPECT_EQ(got.at("ratio"), Value(0.0));  // absent from the read
  EXPECT_EQ(got.at("on"), Value(false));
  EXPECT_EQ(got.at("labels"), Value(Value::Map{}));
  EXPECT_EQ(got.at("tags").AsSet().Len(), 0);
  // Within the one element, to goes from null to "", names from null to an empty list, and size
  // keeps the 0 it was read with.
  EXPECT_EQ(got.at("step"), Value(Value::List{Step("", 0, Value::List{})}));
  // Compares the element lists, not the sets, so that port is checked as 0 and not null; equal
  // codes might hide the difference.
  EXPECT_EQ(got.at("rule").AsSet().List(), std::vector<Value>{Rule("a", 0, "c1")});
}

}  // namespace
}  // namespace framework
