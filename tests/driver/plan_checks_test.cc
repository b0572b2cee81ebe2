// Terraform core's rules on plans and applied objects, as the driver holds
// every answer to them.
#include "plan_checks.h"

#include <gtest/gtest.h>

namespace {

using framework::Value;
using tfdriver::Findings;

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

Value Obj(Value name, Value note, Value id, Value serial, Value rule = Value::List{}) {
  return Value(
      Value::Map{{"name", name}, {"note", note}, {"id", id}, {"serial", serial}, {"rule", rule}});
}

TEST(PlanChecks, TableOfPlannedStates) {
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
    Findings strict, legacy;
    tfdriver::CheckPlan("t.x", ThingBlock(), c.prior, cfg, c.planned, false, &strict);
    EXPECT_EQ(strict.errors.empty(), c.valid) << c.what;
    tfdriver::CheckPlan("t.x", ThingBlock(), c.prior, cfg, c.planned, true, &legacy);
    // The legacy flag turns each violation into a warning, never hides it.
    EXPECT_TRUE(legacy.errors.empty()) << c.what;
    EXPECT_EQ(legacy.warnings.size(), strict.errors.size()) << c.what;
  }
}

TEST(PlanChecks, AppliedObjectMustKeepKnownPlannedValues) {
  Value planned = Obj("a", Value(), Value::Unknown(), Value::Unknown());
  Findings ok;
  tfdriver::CheckApplied("t.x", ThingBlock(), planned, Obj("a", Value(), "i", "1"), false, &ok);
  EXPECT_TRUE(ok.errors.empty());

  Findings changed;
  tfdriver::CheckApplied("t.x", ThingBlock(), planned, Obj("z", Value(), "i", "1"), false,
                         &changed);
  ASSERT_EQ(changed.errors.size(), 1u);
  EXPECT_NE(changed.errors[0].find("inconsistent result after apply"), std::string::npos);

  // Unknown after apply is an error even for the legacy type system.
  Findings unknown;
  tfdriver::CheckApplied("t.x", ThingBlock(), planned, Obj("a", Value(), Value::Unknown(), "1"),
                         true, &unknown);
  EXPECT_EQ(unknown.errors.size(), 1u);
}

TEST(PlanChecks, ProposedNewStateMergesAsCoreDoes) {
  Value prior = Obj("old", "n", "i", "7");
  Value config = Obj("new", Value(), Value(), Value());
  Value p = tfdriver::ProposedNew(ThingBlock(), prior, config);
  EXPECT_EQ(p.AsMap().at("name"), Value("new"));  // config wins
  EXPECT_TRUE(p.AsMap().at("note").IsNull());     // optional: config, even null
  EXPECT_EQ(p.AsMap().at("id"), Value("i"));      // optional+computed: prior when unset
  EXPECT_EQ(p.AsMap().at("serial"), Value("7"));  // computed: prior
}

TEST(PlanChecks, RequiresReplaceKeepsOnlyChangedPaths) {
  google::protobuf::RepeatedPtrField<tfplugin5::AttributePath> paths;
  paths.Add()->add_steps()->set_attribute_name("name");
  paths.Add()->add_steps()->set_attribute_name("note");
  std::vector<std::string> replace;
  Findings f;
  auto action = tfdriver::ChooseAction("t.x", Obj("a", "n", "i", "1"), Obj("b", "n", "i", "1"),
                                       paths, &replace, &f);
  EXPECT_EQ(action, tfdriver::Action::kReplace);
  EXPECT_EQ(replace, std::vector<std::string>{"name"});

  paths.Add()->add_steps()->set_attribute_name("nosuch");
  replace.clear();
  tfdriver::ChooseAction("t.x", Obj("a", "n", "i", "1"), Obj("a", "n", "i", "1"), paths, &replace,
                         &f);
  EXPECT_EQ(f.errors.size(), 1u);
}

}  // namespace
