// Terraform core's rules on plans and applied objects, as the driver holds
// every answer to them.
#include "plan_checks.h"

#include <gtest/gtest.h>

#include "framework/set.h"

namespace {

using framework::Value;
using tfdriver::Findings;

// The attributes cover the combinations the plan rules tell apart: "name" is required, "note" only
// optional, "id" optional and computed, "serial" only computed. The list block "rule" is there for
// the count and null checks. Types are JSON text, so the quotes in "\"string\"" belong to the
// value.
tfplugin5::Schema::Block ThingBlock() {
  tfplugin5::Schema::Block b;
  auto add = [&](const char* name, bool required, bool optional, bool computed) {
    auto* a = b.add_attributes();
    a->set_name(name);
    a->set_type("\"string\"");
    a->set_required(required);
    a->set_optional(optional);
    a->set_computed(computed);
  };
  add("name", true, false, false);
  add("note", false, true, false);
  add("id", false, true, true);
  add("serial", false, false, true);
  auto* nb = b.add_block_types();
  nb->set_type_name("rule");
  nb->set_nesting(tfplugin5::Schema::NestedBlock::LIST);
  auto* port = nb->mutable_block()->add_attributes();
  port->set_name("port");
  port->set_type("\"string\"");
  port->set_required(true);
  return b;
}

// Builds an object with every key ThingBlock declares. The rule defaults to an empty list and not
// to null, because a null block list is a violation of its own, as a row in the table below shows.
Value Obj(Value name, Value note, Value id, Value serial, Value rule = Value::List{}) {
  return Value(
      Value::Map{{"name", name}, {"note", note}, {"id", id}, {"serial", serial}, {"rule", rule}});
}

TEST(PlanChecks, TableOfPlannedStates) {
  // Every row is planned against this configuration: name "a", the rest null, no rule blocks. A
  // null prior means that the object is being created.
  const Value cfg = Obj("a", Value(), Value(), Value());
  struct Case {
    const char* what;
    Value prior, planned;
    bool valid;
  } cases[] = {
      {"computed values unknown on create", Value(),
       Obj("a", Value(), Value::Unknown(), Value::Unknown()), true},
      {"a non-computed attribute changed", Value(),
       Obj("b", Value(), Value::Unknown(), Value::Unknown()), false},
      {"an optional attribute given a value", Value(), Obj("a", "x", Value(), Value()), false},
      {"planned null for an existing config", Value(), Value(), false},
      {"block list planned null", Value(), Obj("a", Value(), Value(), Value(), Value()), false},
      {"block count differs", Value(),
       Obj("a", Value(), Value(), Value(), Value::List{Value::Map{{"port", "1"}}}), false},
      {"prior kept for computed", Obj("a", Value(), "i", "1"), Obj("a", Value(), "i", "1"), true},
  };
  for (const auto& c : cases) {
    // Each mode gets its own Findings, so that the number of strict errors can be compared with
    // the number of legacy warnings.
    Findings strict, legacy;
    // The bool before the findings is the legacy flag. Each plan is checked with it off and then
    // on, with everything else equal.
    tfdriver::CheckPlan("t.x", ThingBlock(), c.prior, cfg, c.planned, false, &strict);
    EXPECT_EQ(strict.errors.empty(), c.valid) << c.what;
    tfdriver::CheckPlan("t.x", ThingBlock(), c.prior, cfg, c.planned, true, &legacy);
    // The legacy flag turns each violation into a warning, never hides it.
    EXPECT_TRUE(legacy.errors.empty()) << c.what;
    EXPECT_EQ(legacy.warnings.size(), strict.errors.size()) << c.what;
  }
}

// A value unknown in the plan may turn into any known one, so id "i" and serial "1" pass. The name
// was planned as "a", and applying it as "z" is exactly one error.
TEST(PlanChecks, AppliedObjectMustKeepKnownPlannedValues) {
  Value planned = Obj("a", Value(), Value::Unknown(), Value::Unknown());
  Findings ok;
  tfdriver::CheckApplied("t.x", ThingBlock(), planned, Obj("a", Value(), "i", "1"), false, &ok);
  EXPECT_TRUE(ok.errors.empty());

  Findings changed;
  tfdriver::CheckApplied("t.x", ThingBlock(), planned, Obj("z", Value(), "i", "1"), false,
                         &changed);
  // ASSERT guards the index on the next line, which would read past the end of an empty list.
  ASSERT_EQ(changed.errors.size(), 1u);
  EXPECT_NE(changed.errors[0].find("inconsistent result after apply"), std::string::npos);

  // Unknown after apply is an error even for the legacy type system.
  Findings unknown;
  tfdriver::CheckApplied("t.x", ThingBlock(), planned, Obj("a", Value(), Value::Unknown(), "1"),
                         true, &unknown);
  EXPECT_EQ(unknown.errors.size(), 1u);
}

// A block with a text, a sensitive text, a list block and a set block, for
// Terraform's apply-result rules.
tfplugin5::Schema::Block ResultBlock() {
  tfplugin5::Schema::Block b;
  // Adds an optional string attribute to whichever block it is given, so the same helper fills the
  // top level and the nested blocks.
  auto text = [](tfplugin5::Schema::Block* in, const char* name, bool sensitive = false) {
    auto* a = in->add_attributes();
    a->set_name(name);
    a->set_type("\"string\"");
    a->set_optional(true);
    a->set_sensitive(sensitive);
  };
  text(&b, "note");
  text(&b, "token", true);
  // Makes two blocks of the same shape, the list "step" and the set "rule", each with one text
  // "to". Differences between their messages then come from the nesting alone.
  for (auto nesting : {tfplugin5::Schema::NestedBlock::LIST, tfplugin5::Schema::NestedBlock::SET}) {
    auto* nb = b.add_block_types();
    nb->set_type_name(nesting == tfplugin5::Schema::NestedBlock::LIST ? "step" : "rule");
    nb->set_nesting(nesting);
    text(nb->mutable_block(), "to");
  }
  return b;
}

// The keys must stay the same as the names in ResultBlock, which is the schema these objects are
// checked against.
Value Result(Value note, Value token, Value step, Value rule) {
  return Value(Value::Map{{"note", note}, {"token", token}, {"step", step}, {"rule", rule}});
}

Value Elem(Value to) { return Value(Value::Map{{"to", to}}); }

// Wraps the elements as a set value, the form for the "rule" block. No elements give an empty set,
// which is compared, unlike a null.
Value Rules(std::vector<Value> els) {
  return Value(framework::Set(framework::HashStringValue, els));
}

// What Terraform reports of an apply result against its plan (tolerated for the
// legacy type system): null and zero are different values, null or unknown
// block collections are not compared, set elements correlate before the
// other way round is looked at, sensitive values are never shown.
TEST(PlanChecks, ApplyResultProblemsAsTerraformReportsThem) {
  // Empty collections, not null ones: a null would switch off the comparison for its block, as the
  // row with the null block list shows.
  const Value none = Value::List{};
  const Value no_rules = Rules({});
  struct Case {
    const char* what;
    Value planned, actual;
    std::vector<std::string> problems;  // each after "unexpected new value for "
  } cases[] = {
      {"the same", Result("n", Value(), none, no_rules), Result("n", Value(), none, no_rules), {}},
      {"unset text applied as empty",
       Result(Value(), Value(), none, no_rules),
       Result("", Value(), none, no_rules),
       {".note: was null, but now \"\""}},
      {"empty text applied as null",
       Result("", Value(), none, no_rules),
       Result(Value(), Value(), none, no_rules),
       {".note: was \"\", but now null"}},
      {"sensitive values not shown",
       Result(Value(), "s3cret", none, no_rules),
       Result(Value(), "other", none, no_rules),
       {".token: inconsistent values for sensitive attribute"}},
      {"a null block list is not compared",
       Result(Value(), Value(), Value(), no_rules),
       Result(Value(), Value(), Value::List{Elem("x")}, no_rules),
       {}},
      {"block count",
       Result(Value(), Value(), Value::List{Elem("a")}, no_rules),
       Result(Value(), Value(), Value::List{Elem("a"), Elem("b")}, no_rules),
       {".step: block count changed from 1 to 2"}},
      {"unset member of a list element",
       Result(Value(), Value(), Value::List{Elem(Value())}, no_rules),
       Result(Value(), Value(), Value::List{Elem("")}, no_rules),
       {".step[0].to: was null, but now \"\""}},
      {"unset member of a set element: the planned element only",
       Result(Value(), Value(), none, Rules({Elem(Value())})),
       Result(Value(), Value(), none, Rules({Elem("")})),
       {".rule: planned set element {\"to\":null} does not correlate with any element in actual"}},
      {"a set of blocks that grows",
       Result(Value(), Value(), none, Rules({Elem("a")})),
       Result(Value(), Value(), none, Rules({Elem("a"), Elem("b")})),
       {".rule: actual set element {\"to\":\"b\"} does not correlate with any element in plan",
        ".rule: block set length changed from 1 to 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Findings f;
    // The legacy flag is on, so the problems arrive as warnings and the error list has to stay
    // empty.
    tfdriver::CheckApplied("t.x", ResultBlock(), c.planned, c.actual, true, &f);
    EXPECT_TRUE(f.errors.empty());
    std::vector<std::string> got;
    for (const auto& w : f.warnings) {
      const std::string head = "unexpected new value for ";
      size_t at = w.find(head);
      ASSERT_NE(at, std::string::npos) << w;
      // Keeps what follows the fixed phrase and drops the message's last character, so the table
      // holds only path and problem, such as ".step: block count changed from 1 to 2". The
      // assertion above is needed first: with npos as the position this arithmetic would wrap
      // around.
      got.push_back(w.substr(at + head.size(), w.size() - at - head.size() - 1));
    }
    // Comparing whole vectors fixes the number and order of the problems too. For the growing set,
    // the element without a partner comes before the changed length.
    EXPECT_EQ(got, c.problems);
    // Searches the full messages, including the text cut off above, for the planned secret.
    for (const auto& w : f.warnings) EXPECT_EQ(w.find("s3cret"), std::string::npos) << w;
  }
}

// A value planned for an unset non-computed attribute (a default) has the
// message Terraform gives it, apart from values that differ from the
// configuration.
TEST(PlanChecks, PlannedDefaultsAreNamedAsTerraformNamesThem) {
  // The configuration leaves note null while the plan says "d", so the message speaks of a planned
  // value for a non-computed attribute.
  const Value cfg = Obj("a", Value(), Value(), Value());
  Findings f;
  tfdriver::CheckPlan("t.x", ThingBlock(), Value(), cfg, Obj("a", "d", Value(), Value()), true, &f);
  ASSERT_EQ(f.warnings.size(), 1u);
  EXPECT_NE(f.warnings[0].find(".note: planned value \"d\" for a non-computed attribute"),
            std::string::npos)
      << f.warnings[0];
  // The opposite case: note is set to "" and planned as null. Null and empty text count as
  // different, and as the configuration did give a value, the message is the one about a mismatch.
  // A new Findings keeps the first warning out of the count.
  Findings g;
  tfdriver::CheckPlan("t.x", ThingBlock(), Value(), Obj("a", "", Value(), Value()),
                      Obj("a", Value(), Value(), Value()), true, &g);
  ASSERT_EQ(g.warnings.size(), 1u);
  EXPECT_NE(g.warnings[0].find(".note: planned value null does not match config value \"\""),
            std::string::npos)
      << g.warnings[0];
}

TEST(PlanChecks, ProposedNewStateMergesAsCoreDoes) {
  // Every prior attribute has a value, so it shows whether a result was carried over. The prior
  // note "n" in particular must not survive a configuration that leaves note unset.
  Value prior = Obj("old", "n", "i", "7");
  Value config = Obj("new", Value(), Value(), Value());
  Value p = tfdriver::ProposedNew(ThingBlock(), prior, config);
  EXPECT_EQ(p.AsMap().at("name"), Value("new"));  // config wins
  EXPECT_TRUE(p.AsMap().at("note").IsNull());     // optional: config, even null
  EXPECT_EQ(p.AsMap().at("id"), Value("i"));      // optional+computed: prior when unset
  EXPECT_EQ(p.AsMap().at("serial"), Value("7"));  // computed: prior
}

TEST(PlanChecks, RequiresReplaceKeepsOnlyChangedPaths) {
  // These are the paths that would force a replacement if changed. Both name and note are listed,
  // but only name differs between the two objects ("a" to "b"), so it alone ends up in the replace
  // list and turns the action into kReplace.
  google::protobuf::RepeatedPtrField<tfplugin5::AttributePath> paths;
  paths.Add()->add_steps()->set_attribute_name("name");
  paths.Add()->add_steps()->set_attribute_name("note");
  std::vector<std::string> replace;
  Findings f;
  auto action = tfdriver::ChooseAction("t.x", Obj("a", "n", "i", "1"), Obj("b", "n", "i", "1"),
                                       paths, &replace, &f);
  EXPECT_EQ(action, tfdriver::Action::kReplace);
  EXPECT_EQ(replace, std::vector<std::string>{"name"});

  // A path that names no attribute of the object is an error even when nothing changes, as the two
  // objects in this call are equal.
  paths.Add()->add_steps()->set_attribute_name("nosuch");
  replace.clear();
  tfdriver::ChooseAction("t.x", Obj("a", "n", "i", "1"), Obj("a", "n", "i", "1"), paths, &replace,
                         &f);
  // The same Findings went through both calls, so a count of one also shows that the first call
  // reported no error.
  EXPECT_EQ(f.errors.size(), 1u);
}

}  // namespace
