/*
 * Checks what PlanChange makes of a schema, a prior object (null for a create) and a config: the
 * planned values, the paths in requires_replace, and the entries in raw. Where a written value is
 * another form of the prior one, the plan keeps the prior form and raw carries the written one; a
 * ResourceDataTree built on the plan gives the written form back once SetRawOverlay has been
 * called. Two fixtures supply larger schemas, one for replacement and equivalence in nested
 * blocks, one for unknown values at every depth, and the remaining tests build small schemas of
 * their own.
 */
#include "framework/plan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "framework/codec.h"
#include "framework/equivalence.h"
#include "framework/resource_data_tree.h"
#include "framework/set.h"
#include "framework/unset.h"

namespace framework {
namespace {

// Renders a path as one text so that a failed comparison is readable: attribute step, index 0,
// attribute name gives .step[0].name. The leading dot stays, and a step of another kind would add
// nothing.
std::string PathText(const AttrPath& p) {
  std::string out;
  for (const auto& s : p) {
    if (s.kind == PathStep::Kind::kAttr) out += "." + s.name;
    if (s.kind == PathStep::Kind::kIndex) out += "[" + std::to_string(s.index) + "]";
    if (s.kind == PathStep::Kind::kKey) out += "[\"" + s.name + "\"]";
  }
  return out;
}

// Holds a schema with a list block and a set block that each have one attribute forcing
// replacement, so the same kind of change can be compared in both. The top level adds computed
// attributes and a plain optional text.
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
    // Unlike name, size does not force replacement, so changing it alone must plan an update.
    step->Schema["size"] = NewSchema({.Type = ValueType::kInt, .Optional = true});
    (*m)["step"] = NewSchema({.Type = ValueType::kList, .Optional = true});
    (*m)["step"]->Elem = step;
    auto q = std::make_shared<Resource>();
    // The service keeps the query without a trailing "!".
    q->Schema["query"] = NewSchema({.Type = ValueType::kString,
                                    .Required = true,
                                    .Equivalent = [](const Value& a, const Value& b) {
                                      // Drops one trailing mark at most, so "select!" matches
                                      // "select" but "select!!" does not. The test for empty comes
                                      // first because back() on an empty string is undefined.
                                      auto bare = [](std::string t) {
                                        if (!t.empty() && t.back() == '!') t.pop_back();
                                        return t;
                                      };
                                      return bare(a.AsString()) == bare(b.AsString());
                                    }});
    // Has no equivalence and forces replacement, so a change here turns an otherwise equivalent
    // element into a different one.
    q->Schema["kind"] = NewSchema({.Type = ValueType::kString, .Optional = true, .ForceNew = true});
    (*m)["q"] = NewSchema({.Type = ValueType::kSet, .Optional = true});
    (*m)["q"]->Elem = q;
    schema_ = m;
  }

  // An object as state would hold it. target and cid carry values the tests' configs do not give,
  // and note holds "" where they leave it unset. A fresh map is returned on each call, so a test
  // may alter its copy.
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
  // step.name forces replacement, yet a create lists no path, as there is no object to replace.
  EXPECT_TRUE(create->requires_replace.empty());
  auto update = PlanChange(schema_, Value(Prior()), config);
  ASSERT_TRUE(update.ok());
  // The whole map is compared, so this also shows that target keeps "derived" and cid keeps "c"
  // although the config mentions neither.
  EXPECT_EQ(update->planned, Prior());  // "" for unset note is no change either
  EXPECT_TRUE(update->requires_replace.empty());
}

// A zero value written where state holds the attribute unset (null: left out
// at the last apply, or nothing known, as after an import of an object that
// lives in state only) is planned as written, as Terraform requires of a
// configured value, and what reads it sees the value written; where state
// holds the zero value it is no change.
TEST(PlanZeroValues, WrittenOverUnsetPlannedAsWritten) {
  auto m = std::make_shared<SchemaMap>();
  (*m)["id"] = NewSchema({.Type = ValueType::kString, .Optional = true, .Computed = true});
  (*m)["text"] = NewSchema({.Type = ValueType::kString, .Optional = true});
  (*m)["count"] = NewSchema({.Type = ValueType::kInt, .Optional = true});
  (*m)["on"] = NewSchema({.Type = ValueType::kBool, .Optional = true});
  (*m)["names"] = NewSchema({.Type = ValueType::kList,
                             .Optional = true,
                             .Elem = NewSchema({.Type = ValueType::kString})});
  // Each round writes one attribute and leaves the other three out, covering a text, a number, a
  // bool and a list with the same two priors.
  for (const auto& [name, zero] :
       std::vector<std::pair<std::string, Value>>{{"text", Value("")},
                                                  {"count", Value(0)},
                                                  {"on", Value(false)},
                                                  {"names", Value(Value::List{})}}) {
    Value::Map config{{name, zero}};
    Value::Map unset{
        {"id", "x"}, {"text", Value()}, {"count", Value()}, {"on", Value()}, {"names", Value()}};
    auto over_unset = PlanChange(m, Value(unset), config);
    ASSERT_TRUE(over_unset.ok());
    EXPECT_EQ(over_unset->planned.at(name), zero) << name;
    // From here the prior holds the zero value for this attribute and null for the others, so
    // comparing the whole object also shows that the others stay null.
    unset[name] = zero;
    Value held(unset);
    EXPECT_EQ(Value(PlanChange(m, held, config)->planned), held) << name;
    // Left out, the zero value held is no change either.
    EXPECT_EQ(Value(PlanChange(m, held, {})->planned), held) << name;
  }
}

// "" written for an optional and computed text is a value like any other:
// planned as written, at the top and in a list element (Terraform takes no
// other plan of a configured value there), and in a set element; left unset,
// the service's value stays or is awaited.
TEST(PlanComputedText, WrittenEmptyIsPlannedAsWritten) {
  auto m = std::make_shared<SchemaMap>();
  (*m)["id"] = NewSchema({.Type = ValueType::kString, .Optional = true, .Computed = true});
  (*m)["notes"] = NewSchema({.Type = ValueType::kString, .Optional = true, .Computed = true});
  // The list block and the set block share this element, so a difference between their plans comes
  // from the kind of collection and not from the schema.
  auto elem = std::make_shared<Resource>();
  elem->Schema["name"] = NewSchema({.Type = ValueType::kString, .Required = true});
  elem->Schema["fn"] = NewSchema({.Type = ValueType::kString, .Optional = true, .Computed = true});
  (*m)["line"] = NewSchema({.Type = ValueType::kList, .Optional = true, .Elem = elem});
  (*m)["tier"] = NewSchema({.Type = ValueType::kSet, .Optional = true, .Elem = elem});
  // The name is the same in every block, so a prior element and a written one can differ in fn
  // alone.
  auto block = [](const Value& fn) { return Value(Value::Map{{"name", "a"}, {"fn", fn}}); };
  // Reads fn of the first element of either collection. A set has to be turned into a list first
  // to get at its elements.
  auto fnOf = [](const Value& v) {
    const Value::List l = v.kind() == Value::Kind::kSet ? v.AsSet().List() : v.AsList();
    return l.at(0).AsMap().at("fn");
  };
  struct Case {
    std::string name;
    Value prior;    // the attribute's prior value (null: none held)
    bool creating;  // no prior object at all
    Value written;  // null: left unset
    Value planned;  // unknown: awaited from the service
  };
  const Value u = Value::Unknown();
  const std::vector<Case> cases = {
      {"empty_on_create", Value(), true, Value(""), Value("")},
      {"empty_over_a_value", Value("kept by the service"), false, Value(""), Value("")},
      {"empty_over_unset", Value(), false, Value(""), Value("")},
      {"empty_over_empty", Value(""), false, Value(""), Value("")},
      {"unset_on_create", Value(), true, Value(), u},
      {"unset_keeps_the_service_value", Value("kept by the service"), false, Value(),
       Value("kept by the service")},
  };
  for (const Case& c : cases) {
    // Built for each case but used only when an object exists: the call below passes null in its
    // place when creating.
    Value::Map prior{{"id", "x"},
                     {"notes", c.prior},
                     {"line", Value::List{block(c.prior)}},
                     {"tier", Value(Set(SetHashOf(*m->at("tier")), {block(c.prior)}))}};
    // One written value goes into three places at once, so each case checks the rule at the top,
    // in a list element and in a set element.
    Value::Map config{{"notes", c.written},
                      {"line", Value::List{block(c.written)}},
                      {"tier", Value(Set(SetHashOf(*m->at("tier")), {block(c.written)}))}};
    auto plan = PlanChange(m, c.creating ? Value() : Value(prior), config);
    ASSERT_TRUE(plan.ok()) << c.name;
    // An awaited value is recognised by being unknown; any other has to be identical to the
    // expected one.
    auto same = [&](const Value& got) {
      return c.planned.IsUnknown() ? got.IsUnknown() : Identical(got, c.planned);
    };
    EXPECT_TRUE(same(plan->planned.at("notes"))) << c.name;
    EXPECT_TRUE(same(fnOf(plan->planned.at("line")))) << c.name << " in a list element";
    // A set element's identity sees null and "" alike: over unset it is the
    // prior element (Terraform holds set elements to no such rule). A new
    // one leaves an unset computed member null until the apply.
    if (c.written.IsNull()) continue;
    // The four cases that write "" get this far. Three of them expect it back as written, and
    // empty_over_unset expects the null of the prior element.
    Value in_set = fnOf(plan->planned.at("tier"));
    if (c.name == "empty_over_unset") {
      EXPECT_TRUE(in_set.IsNull()) << c.name << " in a set element";
    } else {
      EXPECT_TRUE(same(in_set)) << c.name << " in a set element";
    }
  }
}

TEST_F(PlanTest, NestedForceNewGivesItsOwnPath) {
  // size stays 1 as in Prior(), so the name, going from "a" to "b", is the one nested difference.
  Value::Map config{{"step", Value::List{Value(Value::Map{{"name", "b"}, {"size", 1}})}}};
  auto plan = PlanChange(schema_, Value(Prior()), config);
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(plan->requires_replace.size(), 1u);
  // The path runs through the index down to the attribute that changed. In a set block it ends at
  // the set instead, as the test on set elements shows.
  EXPECT_EQ(PathText(plan->requires_replace[0]), ".step[0].name");
  // A change of a plain nested attribute is an update.
  Value::Map resize{{"step", Value::List{Value(Value::Map{{"name", "a"}, {"size", 2}})}}};
  EXPECT_TRUE(PlanChange(schema_, Value(Prior()), resize)->requires_replace.empty());
}

TEST_F(PlanTest, UnknownForceNewValueReplaces) {
  // Known only at apply: a replacement, or the final plan would differ.
  Value::Map config{{"step", Value::List{Value(Value::Map{{"name", Value::Unknown()}})}}};
  auto plan = PlanChange(schema_, Value(Prior()), config);
  ASSERT_TRUE(plan.ok());
  // size is left out here while the prior holds 1. That difference forces nothing, so the count is
  // still one.
  ASSERT_EQ(plan->requires_replace.size(), 1u);
  EXPECT_EQ(PathText(plan->requires_replace[0]), ".step[0].name");
  // The same unknown on a create asks for no replacement.
  EXPECT_TRUE(PlanChange(schema_, Value(), config)->requires_replace.empty());
}

// A collection whose element schema has an equivalence plans what is
// written; a prior holding another form of it (as read) is no change, and the
// handler then reads the configured collection.
TEST(PlanElementEquivalence, WrittenFormPlannedOtherFormNoChange) {
  // The cast to unsigned char matters: tolower is undefined for a negative char other than EOF,
  // which a byte above 127 can be where char is signed.
  auto lower = [](const Value& v) {
    std::string t = v.AsString();
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  // Captures lower by value, so the copies stored in the schemas do not depend on a local
  // variable.
  auto caseBlind = [lower](const Value& a, const Value& b) { return lower(a) == lower(b); };
  auto schema = std::make_shared<SchemaMap>();
  // Builds one attribute for each kind of collection, tags for the set, names for the list and
  // labels for the map, all with the same case-blind element.
  for (ValueType type : {ValueType::kSet, ValueType::kList, ValueType::kMap}) {
    (*schema)[type == ValueType::kSet    ? "tags"
              : type == ValueType::kList ? "names"
                                         : "labels"] =
        NewSchema({.Type = type,
                   .Optional = true,
                   .Elem = NewSchema({.Type = ValueType::kString, .Equivalent = caseBlind})});
  }
  Value::Map config{{"tags", Value(Set(HashStringValue, {Value("Env:Prod")}))},
                    {"names", Value(Value::List{Value("A"), Value("b")})},
                    {"labels", Value(Value::Map{{"k", Value("V")}})}};
  auto plan = PlanChange(schema, Value(), config);
  ASSERT_TRUE(plan.ok()) << plan.status().message();
  EXPECT_EQ(Value(plan->planned), Value(config));
  // With no prior there is no second form of a value, so the plan already holds what was written
  // and raw has nothing to add.
  EXPECT_TRUE(plan->raw.empty());

  // The same values in lower case. "b" is equal in both lists, so names mixes an element in
  // another form with an unchanged one.
  Value::Map read{{"tags", Value(Set(HashStringValue, {Value("env:prod")}))},
                  {"names", Value(Value::List{Value("a"), Value("b")})},
                  {"labels", Value(Value::Map{{"k", Value("v")}})}};
  auto again = PlanChange(schema, Value(read), config);
  ASSERT_TRUE(again.ok());
  // The plan must be the form that was read, letter case included: "env:prod", not "Env:Prod".
  EXPECT_TRUE(Identical(Value(again->planned), Value(read)));
  ResourceDataTree d(schema, again->planned);
  // The plan alone would give the handler "env:prod". With the overlay set, Get returns
  // "Env:Prod", the text an update has to send.
  d.SetRawOverlay(again->raw);
  for (const char* name : {"tags", "names", "labels"})
    EXPECT_TRUE(Identical(d.Get(name), config.at(name)))
        << name << ": " << d.Get(name).DebugString();

  // Another value is a change, planned as written.
  Value::Map other = config;
  // Only the second name changes, from "b" to "c", yet the expected plan is {"A", "c"} and not
  // {"a", "c"}: one real change makes the whole list planned as written, including elements that
  // are merely in another form.
  other["names"] = Value(Value::List{Value("A"), Value("c")});
  EXPECT_EQ(PlanChange(schema, Value(read), other)->planned.at("names"), other.at("names"));

  // Here the collection itself is unknown, not an element of it, so there is nothing to pair and
  // the plan has to stay unknown.
  Value::Map unknown{{"tags", Value::Unknown()}};
  auto later = PlanChange(schema, Value(), unknown);
  ASSERT_TRUE(later.ok());
  EXPECT_TRUE(later->planned.at("tags").IsUnknown());
}

TEST_F(PlanTest, SetElementsInAnotherFormKeepThePriorAndReplaceAsAWhole) {
  // Taken from the element's own schema and used for the written and the stored set alike, so that
  // both get their codes by the same rule.
  HashFunc hash = HashResource((*schema_)["q"]->ElemResource());
  Value el(Value::Map{{"query", "select"}, {"kind", Value()}});
  Value::Map config{{"q", Value(Set(hash, {el}))}};
  auto create = PlanChange(schema_, Value(), config);
  ASSERT_TRUE(create.ok());
  const Set& planned = create->planned.at("q").AsSet();
  ASSERT_EQ(planned.Len(), 1);
  EXPECT_EQ(planned.List()[0].AsMap().at("query"), Value("select"));  // as written
  EXPECT_TRUE(planned.List()[0].AsMap().at("kind").IsNull());         // unset stays unset
  EXPECT_TRUE(create->raw.empty());

  // The service's form of it (another hash code): the prior element stays, and
  // the written text is what an update reads under the prior element's code.
  Value::Map prior = Prior();
  Value stored(Value::Map{{"query", "select!"}, {"kind", Value()}});
  prior["q"] = Value(Set(hash, {stored}));
  // step is repeated from the prior so that its removal does not count as a change and q is what
  // the checks below are about.
  Value::Map config3{{"step", prior["step"]}, {"q", config["q"]}};
  auto same = PlanChange(schema_, Value(prior), config3);
  ASSERT_TRUE(same.ok());
  EXPECT_TRUE(Identical(same->planned.at("q"), prior["q"]));
  EXPECT_TRUE(same->requires_replace.empty());
  // The key is the attribute, the element's code and the nested attribute, joined by dots. The
  // code is read from the prior set because the plan keeps that element; the handler looks the
  // text up under the same code.
  std::string key = "q." + std::to_string(prior["q"].AsSet().Codes()[0]) + ".query";
  ASSERT_TRUE(same->raw.count(key)) << key;
  EXPECT_EQ(same->raw.at(key), Value("select"));
  ResourceDataTree d(schema_, same->planned);
  d.SetRawOverlay(same->raw);
  // The planned element says "select!", and the handler reads "select" in its place through the
  // overlay.
  EXPECT_EQ(d.Get("q").AsSet().List()[0].AsMap().at("query"), Value("select"));

  // The query is still equivalent to the stored one, but kind goes from null to "other", so the
  // element no longer counts as the same value.
  Value changed(Value::Map{{"query", "select"}, {"kind", "other"}});
  Value::Map config2{{"step", prior["step"]}, {"q", Value(Set(hash, {changed}))}};
  auto update = PlanChange(schema_, Value(prior), config2);
  ASSERT_TRUE(update.ok());
  ASSERT_EQ(update->requires_replace.size(), 1u);
  // kind is what forces the replacement, but the path names the set as a whole, with neither an
  // element nor the attribute.
  EXPECT_EQ(PathText(update->requires_replace[0]), ".q");
}

TEST_F(PlanTest, UnknownConfigStaysUnknownAndRemovalPlansNull) {
  Value::Map prior = Prior();
  // Replaces the "" of Prior(), which would equal an unset note, with a text whose removal is a
  // real change.
  prior["note"] = Value("old");
  Value::Map config{{"target", Value::Unknown()}, {"step", prior["step"]}};
  auto plan = PlanChange(schema_, Value(prior), config);
  ASSERT_TRUE(plan.ok());
  // The prior holds "derived", which would stay if target were left out. An unknown in the config
  // is a value to come, so the old one must not be kept.
  EXPECT_TRUE(plan->planned.at("target").IsUnknown());
  // note is optional and not computed, so leaving it out plans null instead of keeping "old".
  EXPECT_TRUE(plan->planned.at("note").IsNull());
}

// A schema with an unknown-able value in every kind of place.
class UnknownPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto m = std::make_shared<SchemaMap>();
    (*m)["id"] = NewSchema({.Type = ValueType::kString, .Optional = true, .Computed = true});
    (*m)["ref"] = NewSchema({.Type = ValueType::kString, .Optional = true, .ForceNew = true});
    (*m)["names"] = NewSchema({.Type = ValueType::kList,
                               .Optional = true,
                               .Elem = NewSchema({.Type = ValueType::kString})});
    (*m)["tags"] = NewSchema({.Type = ValueType::kSet,
                              .Optional = true,
                              .Elem = NewSchema({.Type = ValueType::kString})});
    (*m)["labels"] = NewSchema({.Type = ValueType::kMap,
                                .Optional = true,
                                .Elem = NewSchema({.Type = ValueType::kString})});
    auto step = std::make_shared<Resource>();
    step->Schema["to"] = NewSchema({.Type = ValueType::kString, .Optional = true});
    (*m)["step"] = NewSchema({.Type = ValueType::kList, .Optional = true, .Elem = step});
    auto member = std::make_shared<Resource>();
    member->Schema["name"] = NewSchema({.Type = ValueType::kString, .Required = true});
    // One block with plain optional attributes, a computed one and a nested set, so unknowns can
    // stand beside known values and one level further down.
    auto rule = std::make_shared<Resource>();
    rule->Schema["to"] = NewSchema({.Type = ValueType::kString, .Optional = true});
    rule->Schema["port"] = NewSchema({.Type = ValueType::kInt, .Optional = true});
    rule->Schema["cid"] = NewSchema({.Type = ValueType::kString, .Computed = true});
    rule->Schema["member"] = NewSchema({.Type = ValueType::kSet, .Optional = true, .Elem = member});
    (*m)["rule"] = NewSchema({.Type = ValueType::kSet, .Optional = true, .Elem = rule});
    // A set whose element attribute forces replacement, needed to see which path an unknown inside
    // a set element reports.
    auto pinned = std::make_shared<Resource>();
    pinned->Schema["to"] =
        NewSchema({.Type = ValueType::kString, .Optional = true, .ForceNew = true});
    (*m)["pinned"] = NewSchema({.Type = ValueType::kSet, .Optional = true, .Elem = pinned});
    schema_ = m;
  }

  // Hashes with the schema's own function for rule, so written and prior elements are matched by
  // the same codes. It needs the schema, so SetUp must have run.
  Value RuleSet(std::vector<Value> els) { return Value(Set(SetHashOf(*schema_->at("rule")), els)); }
  // Every attribute is present in the map, null where the caller gives none. port is null
  // throughout, and a configured rule leaves cid null because the service supplies it.
  static Value Rule(Value to, Value cid = Value(), Value member = Value()) {
    return Value(Value::Map{{"to", to}, {"port", Value()}, {"cid", cid}, {"member", member}});
  }
  // A set of one member, hashed by the schema nested inside rule and not by that of rule itself.
  Value Members(Value name) {
    return Value(Set(SetHashOf(*schema_->at("rule")->ElemResource()->Schema.at("member")),
                     {Value(Value::Map{{"name", name}})}));
  }

  std::shared_ptr<SchemaMap> schema_;
};

TEST_F(UnknownPlanTest, UnknownConfigStaysUnknownWhereverItStands) {
  Value u = Value::Unknown();
  Value::Map config{{"ref", u},
                    {"names", Value::List{Value("a"), u}},
                    {"tags", Value(Set(SetHashOf(*schema_->at("tags")), {Value("a"), u}))},
                    {"labels", Value(Value::Map{{"k", u}})},
                    {"step", Value::List{Value(Value::Map{{"to", u}})}},
                    {"rule", RuleSet({Rule(u), Rule("x", Value(), Members(u))})},
                    {"pinned", Value(Set(SetHashOf(*schema_->at("pinned")), {}))}};
  auto plan = PlanChange(schema_, Value(), config);
  ASSERT_TRUE(plan.ok()) << plan.status().message();
  const Value::Map& p = plan->planned;
  EXPECT_TRUE(p.at("ref").IsUnknown());
  EXPECT_TRUE(p.at("names").AsList()[1].IsUnknown());
  // The unknown is an element of its own next to "a"; it is neither dropped nor does it make the
  // whole set unknown.
  EXPECT_EQ(p.at("tags").AsSet().Len(), 2);
  EXPECT_TRUE(p.at("tags").AsSet().HasUnknown());
  EXPECT_TRUE(p.at("labels").AsMap().at("k").IsUnknown());
  EXPECT_TRUE(p.at("step").AsList()[0].AsMap().at("to").IsUnknown());
  auto rules = p.at("rule").AsSet().List();
  ASSERT_EQ(rules.size(), 2u);
  // Both hold unknowns (one in a nested set), so both keep the configured order.
  EXPECT_TRUE(rules[0].AsMap().at("to").IsUnknown());
  // This rule is known at its own level, with "x" in to, and holds its unknown only inside the
  // nested set. The planner has to look that deep to find it.
  const Value::Map& inner = rules[1].AsMap();
  EXPECT_EQ(inner.at("to"), Value("x"));
  EXPECT_TRUE(inner.at("member").AsSet().List()[0].AsMap().at("name").IsUnknown());
  // These unknowns do not come from the config, which gives null: cid is computed and both
  // elements are new.
  for (const auto& r : rules) EXPECT_TRUE(r.AsMap().at("cid").IsUnknown());
  // raw is read by handlers as written values, so no unknown may end up in it, not even inside a
  // collection.
  for (const auto& [k, v] : plan->raw) EXPECT_TRUE(v.IsWhollyKnown()) << k;
}

TEST_F(UnknownPlanTest, SetElementsHoldingUnknownsStayApartInAFixedOrder) {
  Value u = Value::Unknown();
  // The first and the last rule are equal as written, but their unknowns may turn out to be
  // different values. Merging them would lose an element, so three must remain.
  Value::Map config{{"rule", RuleSet({Rule(u), Rule("x"), Rule(u)})}};
  auto wire = WireTypeOf(*schema_);
  std::string first;
  for (int i = 0; i < 2; ++i) {
    auto plan = PlanChange(schema_, Value(), config);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->planned.at("rule").AsSet().Len(), 3);
    // Encoding the plan makes the order of the elements visible, which comparing two sets need not
    // do.
    auto bytes = EncodeMsgpack(Value(plan->planned), *wire);
    ASSERT_TRUE(bytes.ok());
    // The first round records the bytes and the second one is compared with them.
    if (i == 0) first = *bytes;
    EXPECT_EQ(*bytes, first);  // same input, same plan, byte for byte
  }
}

TEST_F(UnknownPlanTest, UnknownForceNewOnAnExistingObjectPlansReplacement) {
  // Each case below replaces one of these two values with an unknown and repeats the other, so
  // exactly one path is expected.
  Value::Map prior{{"id", "1"},
                   {"ref", "old"},
                   {"pinned", Value(Set(SetHashOf(*schema_->at("pinned")),
                                        {Value(Value::Map{{"to", "old"}})}))}};
  struct Case {
    const char* name;
    Value::Map config;
    const char* path;
  } cases[] = {
      {"top level", {{"ref", Value::Unknown()}, {"pinned", prior["pinned"]}}, ".ref"},
      {"in a set element",
       {{"ref", "old"},
        {"pinned", Value(Set(SetHashOf(*schema_->at("pinned")),
                             {Value(Value::Map{{"to", Value::Unknown()}})}))}},
       ".pinned"},
  };
  for (const auto& c : cases) {
    auto plan = PlanChange(schema_, Value(prior), c.config);
    ASSERT_TRUE(plan.ok()) << c.name;
    ASSERT_EQ(plan->requires_replace.size(), 1u) << c.name;
    EXPECT_EQ(PathText(plan->requires_replace[0]), c.path) << c.name;
  }
}

TEST_F(UnknownPlanTest, UnchangedSetElementsKeepPriorComputedValues) {
  Value::Map prior{{"id", "1"}, {"rule", RuleSet({Rule("a", "cid-a"), Rule("b", "cid-b")})}};
  // "a" is gone, "b" stays and "c" is new. The written "b" has no cid while the prior one holds
  // "cid-b", so the two can be matched only if the computed value is left out of the comparison.
  Value::Map config{{"rule", RuleSet({Rule("b"), Rule("c")})}};
  auto plan = PlanChange(schema_, Value(prior), config);
  ASSERT_TRUE(plan.ok());
  // Keyed by to, so the checks do not depend on the order in which the set lists its elements.
  std::map<std::string, Value> cid;
  for (const auto& r : plan->planned.at("rule").AsSet().List())
    cid[r.AsMap().at("to").AsString()] = r.AsMap().at("cid");
  // Two entries, not three: the removed "a" must not be carried over from the prior.
  ASSERT_EQ(cid.size(), 2u);
  EXPECT_EQ(cid["b"], Value("cid-b"));
  // No prior element matches "c", so its cid is awaited from the service and not borrowed from the
  // removed "a".
  EXPECT_TRUE(cid["c"].IsUnknown());
}

TEST_F(UnknownPlanTest, NewSetElementLeavesUnsetOptionalNull) {
  auto plan = PlanChange(schema_, Value(), {{"rule", RuleSet({Rule("a")})}});
  ASSERT_TRUE(plan.ok());
  EXPECT_TRUE(plan->planned.at("rule").AsSet().List()[0].AsMap().at("port").IsNull());
  // The applied element, read back with zero and empty values, keeps the plan's nulls.
  Value read(Value::Map{{"to", "a"}, {"port", 0}, {"cid", "c1"}, {"member", RuleSet({})}});
  // Takes the plan as the guide for what was read: port was planned null, so the 0 read for it
  // goes back to null.
  Value::Map applied = KeepUnset(*schema_, plan->planned, {{"rule", RuleSet({read})}});
  const Value::Map& e = applied.at("rule").AsSet().List()[0].AsMap();
  EXPECT_TRUE(e.at("port").IsNull());
  // cid was unknown in the plan, not null, so the value the service returned has to come through.
  EXPECT_EQ(e.at("cid"), Value("c1"));
}

// A map is planned as written (validation refuses null values, which no
// service keeps), or as held where it is the same.
TEST(PlanMap, PlannedAsWritten) {
  // The schema has no id, so a planned object holds tags alone and can be compared whole with the
  // config.
  auto m = std::make_shared<SchemaMap>();
  (*m)["tags"] = NewSchema({.Type = ValueType::kMap, .Optional = true});
  (*m)["tags"]->Elem = NewSchema({.Type = ValueType::kString});
  Value::Map config{{"tags", Value(Value::Map{{"k", "w"}, {"j", "v"}})}};
  auto plan = PlanChange(m, Value(), config);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->planned.at("tags"), config.at("tags"));
  // Holds "j" with the written value and lacks "k". The plan must be the full written map, with
  // the new key added and the old one kept.
  Value::Map prior{{"tags", Value(Value::Map{{"j", "v"}})}};
  EXPECT_EQ(PlanChange(m, Value(prior), config)->planned, config);
  EXPECT_EQ(PlanChange(m, Value(config), config)->planned, config);
}

}  // namespace
}  // namespace framework
