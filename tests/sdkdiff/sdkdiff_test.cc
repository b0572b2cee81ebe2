// The differential test: the Go SDK reference provider and its twin on our
// framework, driven by real Terraform 0.12.31 through the same configuration
// sequences; every step's exit codes, planned actions, plans, states, objects
// left and tolerated warnings must agree, except the differences kept below
// (each with why ours is the better one). Skipped without the tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

#include "harness.h"

namespace sdkdiff {
namespace {

namespace fs = std::filesystem;
using Kind = Step::Kind;

// A difference ours keeps: the observation paths it covers (substring of the
// difference's text) and why it is better for users.
struct Kept {
  // Searched for in the whole text of a difference: step, path, then the SDK's value left of the
  // bar and ours right. It works in one direction, so ".port: 0 | null" covers the SDK having 0
  // where ours has null, but not the reverse.
  std::string pattern;
  // Printed beside each difference the pattern covers; it plays no part in the matching.
  std::string why;
};

// One parameter of the suite. Both providers run the same steps, and the position of a step,
// counted from 0, is the number that patterns such as "step1." refer to, so inserting a step may
// call for new numbers in kept.
struct Case {
  std::string name;
  std::vector<Step> steps;
  std::vector<Kept> kept;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of Case. Without it the struct would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A diff_thing with its required attributes and the given lines.
std::string Thing(const std::string& extra, const std::string& name = "a") {
  // extra lands inside the resource body after the four required attributes, so it may hold
  // attributes and blocks but must not set one of those four again. The default name gives the
  // address diff_thing.a, which Import and Drift use by default.
  return "resource \"diff_thing\" \"" + name +
         "\" {\n  s_req = \"x\"\n  i_req = 1\n  f_req = 1.25\n  b_req = true\n" + extra + "\n}\n";
}

// A set block element of diff_thing.
std::string Setb(const std::string& lines) { return "  setb {\n" + lines + "\n  }\n"; }

// These helpers fill Step by position: kind, config, address, key, value. Config, address and key
// are all strings, so swapping two of them in Step would still compile and send the text to the
// wrong member.
Step Apply(std::string config) { return {Kind::kApply, std::move(config), "", "", nullptr}; }
// Without an argument it plans the configuration of the step before again. After an Apply this
// shows whether the provider has settled, that is, whether a second look finds nothing to change.
Step Plan(std::string config = "") { return {Kind::kPlan, std::move(config), "", "", nullptr}; }
Step Import(std::string address = "diff_thing.a") { return {Kind::kImport, "", address, "", {}}; }
// Changes the stored object behind Terraform's back, so the effect shows in a later Plan, Apply or
// Import. An empty array and null differ: Drift("l_str", Json::array()) stores an empty list, a
// null value removes the key, and Drift("", nullptr) removes the whole object.
Step Drift(std::string key, Json value, std::string address = "diff_thing.a") {
  return {Kind::kDrift, "", std::move(address), std::move(key), std::move(value)};
}
Step Destroy() { return {Kind::kDestroy, "", "", "", nullptr}; }

// Create, settle, change, settle, import and settle, destroy.
std::vector<Step> Lifecycle(const std::string& first, const std::string& second) {
  // The steps are numbered 0 to 6: apply, plan, apply, plan, import, plan, destroy. Patterns
  // depend on this, as in big_integers, where "step1.plan_exit" means the plan right after the
  // first apply.
  return {Apply(first), Plan(), Apply(second), Plan(), Import(), Plan(), Destroy()};
}

// Joins steps as well as kept entries. Steps put in front of a Lifecycle shift its numbers: in
// empty_text_for_computed the two refused plans are steps 0 and 1, and the first apply is step 2.
template <typename T>
std::vector<T> Then(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Why ours keeps a difference.
const char* const kAsWritten =
    "[] and {} are planned and kept as written; the SDK plans null, which Terraform reports as an "
    "invalid plan";
const char* const kRemovedIsNull =
    "a removed collection is planned null, as configured; the SDK plans it empty (an invalid plan "
    "to Terraform) and keeps [] in state";
// Refs shows the case: l_str pairs the unknown value with "fixed". Ours plans the second element
// as known, while the SDK's plan has no elements to show, so the two differ by path and the
// patterns name the whole collection.
const char* const kUnknownElements =
    "unknowns inside lists, maps and sets are planned element by element, so known elements show "
    "and the plan matches the configuration; the SDK makes the whole collection unknown";
const char* const kNewElementComputed =
    "an unset optional+computed attribute of a new list element is planned unknown, so the "
    "service's value is expected; the SDK plans null and then warns of an unexpected new value";
// The case uses 9007199254740993, which is 2^53 + 1. A float64 can't hold it and rounds it to
// 9007199254740992, so the SDK's state no longer equals the configuration. The plan of step 1 then
// exits with 2 (changes) for the SDK and with 0 for ours.
const char* const kBigIntegers =
    "integers beyond 2^53 keep their value; the SDK rounds them through a float64 and plans a "
    "change on every run";
const char* const kSetNullKept =
    "an unset member of a new set-block element stays null after apply, as planned, so Terraform "
    "finds the element it planned; the SDK returns 0 there and Terraform warns that the planned "
    "element does not correlate with any in the result (a read later gives 0 on both)";
// The mirror of kSetNullKept: there the SDK has 0 and ours null, here the SDK has null and ours 0.
// That is why kSetMembers lists the port in both directions.
const char* const kSetElementAsRead =
    "an unchanged set-block element is planned as it stands in state, its unset members 0 as "
    "read; the SDK plans it anew from the configuration with them null, so an unchanged element "
    "shows as replaced and the apply warns that it does not correlate";
// Ours stops at validation, so the step as a whole differs and the pattern is just "step0." or
// "step1.". The dot closes the number: "step1." doesn't match "step10.".
const char* const kEmptyTextRefused =
    "\"\" written for an optional+computed text that the service fills in is refused at "
    "validation, naming the attribute, as it could never be kept; the SDK plans it unknown, "
    "which Terraform reports as an invalid plan (\"does not match config value\")";
const char* const kNullMapValueRefused =
    "a null map value is refused at validation, as a null list element is; the SDK plans the map "
    "without it, which Terraform reports as an invalid plan (\"does not match config value\")";
const char* const kPercentKey =
    "a map key \"%\" is kept as written; the SDK's flat form of state takes it for the map's "
    "count and drops it, which Terraform reports as an invalid plan";

// The differences of every sequence with unset members of set-block elements.
const std::vector<Kept> kSetMembers = {
    {".port: 0 | null", kSetNullKept},
    {"does not correlate with any element in actual | -", kSetNullKept},
    {".port: null | 0", kSetElementAsRead},
    {"\"port\":cty.NumberIntVal(0), \"proto\"", kSetElementAsRead}};

// A set block element as the service stores it.
Json SetbJson(const std::string& name, int port, const std::string& proto,
              const std::string& cid = "") {
  // An empty cid stands for the default: SetbJson("a", 5, "tcp") gets "cid-a", while SetbJson("b",
  // 0, "tcp", "other") gets "other". An element with an empty cid can't be made with this helper.
  return {
      {"name", name}, {"port", port}, {"proto", proto}, {"cid", cid.empty() ? "cid-" + name : cid}};
}

// Things by count and by for_each.
std::string Many(int count, const std::string& keys) {
  // The keys come with their quotes, as they are pasted into toset([...]). Going from Many(2, x
  // and y) to Many(1, y and z) drops n[1] and e["x"], adds e["z"] and leaves n[0] and e["y"], so
  // one apply creates, deletes and keeps instances.
  return Thing("  count = " + std::to_string(count) + "\n  s_opt = \"n${count.index}\"", "n") +
         Thing("  for_each = toset([" + keys + "])\n  s_opt = each.key", "e");
}

// diff_ref "r", replaced when its keeper changes.
std::string Ref(const std::string& keeper) {
  // While diff_ref.r is being created or replaced its value isn't known until apply. The first
  // apply and the change from "k1" to "k2" therefore both plan the things that refer to it with
  // unknowns; the plans in between see known values.
  return "resource \"diff_ref\" \"r\" {\n  keeper = \"" + keeper + "\"\n}\n";
}

// The computed value of diff_ref.r in attributes and collections.
std::string Refs(const std::string& keeper) {
  return Ref(keeper) + Thing(
                           "  s_opt = diff_ref.r.value\n  l_str = [diff_ref.r.value, \"fixed\"]\n"
                           "  set_str = [diff_ref.r.value]\n  m_str = { v = diff_ref.r.value }\n"
                           "  items {\n    key = diff_ref.r.value\n  }");
}

// The computed value of diff_ref.r in a ForceNew attribute and inside blocks.
std::string RefsInBlocks(const std::string& keeper) {
  // With a new keeper s_fn becomes unknown, and as it is ForceNew the thing is planned for
  // replacement too. The second set block leaves port unset, which is why this case needs
  // kSetMembers.
  return Ref(keeper) +
         Thing("  s_fn = diff_ref.r.value\n  single {\n    name = diff_ref.r.value\n  }\n" +
               Setb("    name = diff_ref.r.value\n    port = 1") + Setb("    name = \"fixed\""));
}

// The computed value of diff_ref.r as a map key, in nested lists, and as the
// elements or the count of dynamic blocks.
std::string UnknownShapes(const std::string& keeper) {
  // An unknown key leaves Terraform unable to say which entries m_str has, and an unknown for_each
  // leaves the number of setb and single blocks open. The condition on single is true or false
  // only once the value is known; until then the plan can't tell whether the block exists.
  return Ref(keeper) +
         Thing(
             "  m_str = { (diff_ref.r.value) = \"x\" }\n  items {\n    key = \"k\"\n"
             "    tags = [diff_ref.r.value]\n    sub {\n      x = diff_ref.r.value\n"
             "    }\n  }\n  l_min = [diff_ref.r.value, \"b\"]\n"
             "  dynamic \"setb\" {\n    for_each = toset([diff_ref.r.value])\n"
             "    content {\n      name = setb.value\n    }\n  }\n"
             "  dynamic \"single\" {\n    for_each = diff_ref.r.value == \"\" ? [] : [1]\n"
             "    content {\n      name = \"s\"\n    }\n  }");
}

// A thing replaced before it is destroyed, whose s_opt Terraform leaves as it is.
std::string Lasting(const std::string& fn, const std::string& opt) {
  // Going from Lasting("a", "o") to Lasting("b", "p") changes s_fn and so replaces the thing, with
  // the new object made before the old one goes. The change of s_opt from "o" to "p" is ignored,
  // as is the drift the case puts on it in between.
  return Thing("  s_fn = \"" + fn + "\"\n  s_opt = \"" + opt +
               "\"\n  lifecycle {\n    create_before_destroy = true\n"
               "    ignore_changes = [s_opt]\n  }");
}

// Every sequence meets unset optional attributes.
const char* const kUnsetIsNull =
    "an unset optional attribute stays null in state after apply, refresh and import (the "
    "service's zero value for it is taken as unset), so Terraform finds the value it planned and "
    "a refresh right after apply finds nothing changed; the SDK stores the zero value, which "
    "Terraform reports as an unexpected new value and a refresh as a change";
// Seen as a warning on our side alone, hence the "-" for the SDK in its patterns. In
// empty_texts_in_collections the first apply leaves val of items[0] unset and the second writes
// val = "": ours plans null there, and Terraform notes that this isn't the configured "".
const char* const kZeroOverNull =
    "a zero value written over an unset one is planned as the unset (null) one it equals, so no "
    "change is shown; the SDK's state holds the zero value already";
// The short patterns name no attribute and so hold for a whole observation. Colon and space tie
// them to the complete value: ": 0 | null" covers 0 but not 10. A zero in ours against null in the
// SDK isn't covered here and fails unless the case lists it.
const std::vector<Kept> kUnset = {
    {": \"\" | null", kUnsetIsNull},
    {": 0 | null", kUnsetIsNull},
    {": false | null", kUnsetIsNull},
    {": [] | null", kUnsetIsNull},
    {": {} | null", kUnsetIsNull},
    {"was null, but now cty.StringVal(\"\") | -", kUnsetIsNull},
    {"was null, but now cty.NumberIntVal(0) | -", kUnsetIsNull},
    {"was null, but now cty.False | -", kUnsetIsNull},
    {"- | invalid plan for diff_thing.a: .items[0].val: planned value cty.NullVal(cty.String) "
     "does not match config value cty.StringVal(\"\")",
     kZeroOverNull},
    {"- | invalid plan for diff_thing.a: .items[0].key: planned value cty.NullVal(cty.String) "
     "does not match config value cty.StringVal(\"\")",
     kZeroOverNull},
};

// Builds the table of sequences. An empty kept list doesn't mean that full agreement is asked for,
// as the entries of kUnset are added to it at the end. Apply("") runs the last configuration
// again; after a Drift it shows how the provider brings the stored object back to what is
// configured.
std::vector<Case> Cases() {
  // In invalid_configurations each plan replaces the configuration before it, so one refusal
  // doesn't affect the next. Counted from 0, the tenth plan, with k = null in m_str, is step 9,
  // the one step there with an entry of its own. The apply that follows writes numbers and
  // booleans as quoted text, which Terraform converts.
  std::vector<Case> cases = {
      {"required_only", Lifecycle(Thing(""), Thing("  s_opt = \"o\"")), {}},
      {"optional_values",
       Lifecycle(Thing("  s_opt = \"o\"\n  i_opt = 3\n  f_opt = 2.5\n  b_opt = true\n"
                       "  s_oc = \"mine\"\n  i_oc = 5\n  f_oc = 0.5\n  b_oc = true\n"
                       "  s_def = \"d\"\n  i_def = 8\n  f_def = 2.25\n  b_def = false"),
                 Thing("  s_opt = \"p\"\n  i_opt = 4\n  s_oc = \"theirs\"\n  i_def = 9")),
       {}},
      {"floats_inexact",
       Lifecycle(Thing("  f_opt = 0.1\n  f_oc = 0.3\n  f_def = 1e300"),
                 Thing("  f_opt = 0.7\n  f_oc = 0.1\n  f_def = 0.1")),
       {}},
      {"empty_text_for_computed",
       Then({Plan(Thing("  s_oc = \"\"")),
             Plan(Thing("  items {\n    key = \"k\"\n    oc = \"\"\n  }"))},
            Lifecycle(Thing("  items {\n    key = \"k\"\n  }"),
                      Thing("  s_opt = \"y\"\n  items {\n    key = \"k\"\n  }"))),
       {{"step0.", kEmptyTextRefused}, {"step1.", kEmptyTextRefused}}},
      {"zeros_and_false",
       Then(Lifecycle(Thing("  i_oc = 0\n  b_oc = false\n  f_oc = 0\n  s_opt = \"\"\n  i_opt = 0\n"
                            "  b_opt = false"),
                      Thing("  i_oc = 1\n  b_oc = true")),
            // Zero ForceNew values and unset ones are the same: nothing is replaced.
            {Apply(Thing(
                 "  s_fn = \"\"\n  i_fn = 0\n  single {\n    name = \"n\"\n    fn = \"\"\n  }")),
             Plan(Thing("  single {\n    name = \"n\"\n  }")), Apply(""), Plan(), Destroy()}),
       {}},
      {"force_new",
       Then(Lifecycle(Thing("  s_fn = \"a\"\n  i_fn = 1"), Thing("  s_fn = \"b\"\n  i_fn = 1")),
            {Apply(Thing("  s_fn = \"b\"\n  i_fn = 2")), Plan(), Destroy()}),
       {}},
      {"conflicts",
       Then({Plan(Thing("  c_a = \"a\"\n  c_b = \"b\""))},
            Lifecycle(Thing("  c_a = \"a\""), Thing("  c_b = \"b\""))),
       {}},
      {"lists_min_items",
       Then({Plan(Thing("  l_min = [\"x\"]"))},
            Lifecycle(Thing("  l_str = [\"a\", \"b\"]\n  l_min = [\"x\", \"y\"]"),
                      Thing("  l_str = [\"b\"]\n  l_min = [\"x\", \"y\", \"z\"]"))),
       {}},
      {"set_and_map",
       Lifecycle(Thing("  set_str = [\"b\", \"a\"]\n  m_str = { k = \"v\" }"),
                 Thing("  set_str = [\"c\"]\n  m_str = { k = \"w\", j = \"x\" }")),
       {}},
      {"collections_removed",
       Lifecycle(Thing("  l_str = [\"a\"]\n  set_str = [\"a\"]\n  m_str = { k = \"v\" }"),
                 Thing("")),
       {{"l_str", kRemovedIsNull}, {"m_str", kRemovedIsNull}, {"set_str", kRemovedIsNull}}},
      {"empty_collections",
       Lifecycle(Thing("  l_str = []\n  set_str = []\n  m_str = {}"), Thing("  l_str = [\"a\"]")),
       {{"m_str", kAsWritten}, {"set_str", kAsWritten}}},
      {"single_block",
       Then({Plan(Thing("  single {\n    name = \"a\"\n  }\n  single {\n    name = \"b\"\n  }"))},
            Then(Lifecycle(Thing("  single {\n    name = \"n\"\n  }"),
                           Thing("  single {\n    name = \"n\"\n    note = \"x\"\n"
                                 "    size = 4\n  }")),
                 {Apply(Thing("  single {\n    name = \"n\"\n    fn = \"f\"\n  }")), Plan(),
                  Destroy()})),
       {}},
      {"list_blocks_nested",
       Lifecycle(Thing("  items {\n    key = \"a\"\n    tags = [\"t\"]\n    sub {\n"
                       "      x = \"1\"\n    }\n  }\n  items {\n    key = \"b\"\n"
                       "    oc = \"mine\"\n    val = \"v\"\n    num = 1\n    flag = true\n  }"),
                 Thing("  items {\n    key = \"a\"\n    sub {\n      x = \"1\"\n      y = 6\n"
                       "    }\n    sub {}\n  }\n  items {\n    key = \"b\"\n    val = \"w\"\n"
                       "  }\n  items {\n    key = \"c\"\n    def = \"d\"\n  }")),
       {{"items.0.tags", kRemovedIsNull},
        {"items[0].tags", kRemovedIsNull},
        {"items.2.oc", kNewElementComputed},
        {"items[2].oc", kNewElementComputed}}},
      {"set_block",
       Lifecycle(Thing("  setb {\n    name = \"a\"\n    port = 1\n  }\n  setb {\n"
                       "    name = \"b\"\n    proto = \"udp\"\n  }"),
                 Thing("  setb {\n    name = \"a\"\n    port = 2\n  }\n  setb {\n"
                       "    name = \"b\"\n    proto = \"udp\"\n  }\n  setb {\n    name = \"c\"\n"
                       "  }")),
       kSetMembers},
      {"references_replaced",
       {Apply(Refs("k1")), Plan(), Apply(Refs("k2")), Plan(), Import(), Plan(), Destroy()},
       {{"l_str", kUnknownElements}, {"m_str", kUnknownElements}, {"set_str", kUnknownElements}}},
      {"drift",
       {Apply(Thing("  s_opt = \"o\"\n  l_str = [\"a\"]\n  items {\n    key = \"k\"\n  }")),
        Drift("s_opt", "drifted"), Plan(), Apply(""), Drift("l_str", Json::array()), Plan(),
        Drift("items", Json::array({Json{{"key", "z"}, {"oc", "q"}, {"def", "idef"}}})), Plan(),
        Apply(""), Drift("", nullptr), Plan(), Apply(""), Plan(), Destroy()},
       {}},
      {"configured_id",
       {Apply(Thing("")), Plan(Thing("  id = \"mine\"")), Plan(Thing("")), Destroy()},
       {}},
      {"big_integers",
       Lifecycle(Thing("  i_opt = 9007199254740993"), Thing("  i_opt = 2")),
       {{"i_opt", kBigIntegers},
        {"step1.plan_exit: 2 | 0", kBigIntegers},
        {"step1.plan.diff_thing.a.actions", kBigIntegers}}},
      {"set_block_changed_removed",
       {Apply(Thing(Setb("    name = \"a\"\n    port = 1") + Setb("    name = \"b\"") +
                    Setb("    name = \"c\"\n    port = 3\n    proto = \"udp\""))),
        Plan(),
        Apply(Thing(Setb("    name = \"a\"\n    port = 1") +
                    Setb("    name = \"b\"\n    proto = \"udp\""))),
        Plan(), Apply(Thing("")), Plan(), Destroy()},
       kSetMembers},
      {"set_block_drift",
       {Apply(Thing(Setb("    name = \"a\"\n    port = 1") + Setb("    name = \"b\""))),
        Drift("setb", Json::array({SetbJson("a", 5, "tcp"), SetbJson("b", 0, "tcp", "other")})),
        Plan(), Apply(""), Plan(), Drift("setb", Json::array({SetbJson("a", 1, "tcp")})), Plan(),
        Apply(""),
        Drift("setb", Json::array({SetbJson("a", 1, "tcp"), SetbJson("b", 0, "tcp"),
                                   SetbJson("x", 9, "udp")})),
        Plan(), Apply(""), Plan(), Destroy()},
       kSetMembers},
      {"drift_computed_and_collections",
       {Apply(Thing("  set_str = [\"a\", \"b\"]\n  m_str = { k = \"v\" }\n  single {\n"
                    "    name = \"n\"\n  }")),
        Drift("s_comp", "changed"), Drift("i_oc", 5), Drift("set_str", Json::array({"a", "c"})),
        Drift("m_str", Json::object()), Plan(), Apply(""), Plan(), Drift("single", Json::array()),
        Drift("f_def", 3.5), Drift("b_req", false), Plan(), Apply(""), Plan(), Destroy()},
       {}},
      {"import_after_drift",
       {Apply(Thing("  s_opt = \"o\"\n  m_str = { k = \"v\" }\n  set_str = [\"a\"]\n"
                    "  items {\n    key = \"k\"\n  }\n" +
                    Setb("    name = \"a\""))),
        Drift("s_opt", "drifted"), Drift("m_str", Json{{"k", "w"}, {"j", "x"}}),
        Drift("setb", Json::array({SetbJson("a", 2, "udp")})), Drift("s_oc", "elsewhere"), Import(),
        Plan(), Apply(""), Plan(), Destroy()},
       kSetMembers},
      {"deleted_outside",
       {Apply(Thing("")), Drift("", nullptr), Import(), Plan(), Apply(""), Drift("", nullptr),
        Destroy()},
       {}},
      {"count_and_for_each",
       {Apply(Many(2, "\"x\", \"y\"")), Plan(), Apply(Many(1, "\"y\", \"z\"")), Plan(),
        Import("diff_thing.n[0]"), Import("diff_thing.e[\"z\"]"), Plan(), Destroy()},
       {}},
      {"references_in_blocks",
       {Apply(RefsInBlocks("k1")), Plan(), Apply(RefsInBlocks("k2")), Plan(), Import("diff_ref.r"),
        Plan(), Destroy()},
       kSetMembers},
      {"blocks_removed",
       Lifecycle(Thing("  single {\n    name = \"n\"\n  }\n  items {\n    key = \"a\"\n  }\n" +
                       Setb("    name = \"a\"")),
                 Thing("")),
       kSetMembers},
      {"lists_reordered",
       Lifecycle(Thing("  l_str = [\"a\", \"b\", \"c\"]\n  items {\n    key = \"a\"\n  }\n"
                       "  items {\n    key = \"b\"\n    val = \"v\"\n  }\n  items {\n"
                       "    key = \"c\"\n  }"),
                 Thing("  l_str = [\"c\", \"a\"]\n  items {\n    key = \"c\"\n  }\n"
                       "  items {\n    key = \"a\"\n  }")),
       {}},
      {"defaults_written",
       Lifecycle(Thing("  s_def = \"sdef\"\n  i_def = 7\n  f_def = 1.5\n  b_def = true\n"
                       "  single {\n    name = \"n\"\n    size = 3\n  }\n"
                       "  items {\n    key = \"k\"\n    def = \"idef\"\n  }\n" +
                       Setb("    name = \"a\"\n    proto = \"tcp\"")),
                 Thing("  i_def = 8\n  single {\n    name = \"n\"\n  }\n"
                       "  items {\n    key = \"k\"\n  }\n" +
                       Setb("    name = \"a\""))),
       kSetMembers},
      {"empty_texts_in_collections",
       Lifecycle(Thing("  l_str = [\"\", \"a\"]\n  set_str = [\"\"]\n  m_str = { k = \"\" }\n"
                       "  items {\n    key = \"\"\n    tags = [\"\"]\n  }"),
                 Thing("  l_str = [\"a\", \"\"]\n  set_str = [\"\", \"b\"]\n  m_str = { k = \"\", "
                       "j = \"\" }\n"
                       "  items {\n    key = \"\"\n    val = \"\"\n  }")),
       {{"items.0.tags", kRemovedIsNull}, {"items[0].tags", kRemovedIsNull}}},
      {"number_forms",
       Lifecycle(Thing("  i_opt = -5\n  f_opt = 1e-7\n  f_oc = 1e20\n  i_oc = 2147483648\n"
                       "  f_def = -0"),
                 Thing("  i_opt = 5\n  f_opt = 100\n  f_def = 3\n  i_def = -1")),
       {}},
      {"text_forms",
       Lifecycle(Thing("  s_opt = \"tab\\there \\\"q\\\" \u00e9 \\u2603\"\n"
                       "  m_str = { \"k.with.dots\" = \"v\", \"a/b\" = \"c\", \"%\" = \"p\" }\n"
                       "  set_str = [\"a\", \"A\", \" a\"]"),
                 Thing("  s_opt = \"\\n\"\n  m_str = { \"k.with.dots\" = \"w\" }")),
       {{"m_str.%", kPercentKey},
        {"\"%\":cty.StringVal", kPercentKey},
        {"set_str", kRemovedIsNull}}},
      {"dynamic_blocks_and_duplicates",
       Lifecycle(Thing("  set_str = [\"a\", \"a\", \"b\"]\n  l_str = [\"a\", \"a\"]\n"
                       "  dynamic \"setb\" {\n    for_each = [\"p\", \"q\"]\n    content {\n"
                       "      name = setb.value\n      port = 1\n    }\n  }\n"
                       "  dynamic \"items\" {\n    for_each = [\"p\", \"q\"]\n    content {\n"
                       "      key = items.value\n    }\n  }"),
                 Thing("  set_str = [\"b\"]\n"
                       "  dynamic \"setb\" {\n    for_each = [\"q\"]\n    content {\n"
                       "      name = setb.value\n      port = 1\n    }\n  }")),
       {{"l_str", kRemovedIsNull}}},
      {"unknown_keys_and_block_counts",
       {Apply(UnknownShapes("k1")), Plan(), Apply(UnknownShapes("k2")), Plan(), Destroy()},
       Then({{"l_min", kUnknownElements},
             {"items.0.tags", kUnknownElements},
             {"items[0].tags", kUnknownElements}},
            kSetMembers)},
      {"lifecycle_options",
       {Apply(Lasting("a", "o")), Drift("s_opt", "drifted"), Plan(), Apply(Lasting("b", "p")),
        Plan(), Destroy()},
       {}},
      {"invalid_configurations",
       {Plan("resource \"diff_thing\" \"a\" {\n  i_req = 1\n  f_req = 1\n  b_req = true\n}\n"),
        Plan(Thing("  i_opt = \"abc\"")), Plan(Thing("  zz = 1")),
        Plan(Thing("  items {\n    val = \"v\"\n  }")), Plan(Thing("  i_opt = 1.5")),
        Plan(Thing("  single {}")), Plan(Thing(Setb("    port = 1"))),
        Plan(Thing("  l_str = [\"a\", null]")), Plan(Thing("  set_str = [null]")),
        Plan(Thing("  m_str = { k = null, j = \"v\" }")),
        Apply(Thing("  i_opt = \"5\"\n  b_opt = \"true\"\n  f_opt = \"2\"\n"
                    "  m_str = { j = \"v\" }")),
        Plan(), Destroy()},
       {{"step9.", kNullMapValueRefused}}},
  };
  // Added last because the test takes the first match. ".port: 0 | null" also contains ": 0 |
  // null", so with kSetMembers in front the reason printed is the one about set-block elements,
  // not the general one.
  for (Case& c : cases) c.kept.insert(c.kept.end(), kUnset.begin(), kUnset.end());
  return cases;
}

// The shared tools folder: QUORVANE_TOOLS_DIR, or the tools of the shared
// folder (QV_SHARED_DIR, by default the repository's sibling "shared").
std::string ToolsDir() {
  const char* tools = std::getenv("QUORVANE_TOOLS_DIR");
  // A variable that is set but empty counts as unset. QUORVANE_TOOLS_DIR is taken as it stands,
  // while QV_SHARED_DIR gets "/tools" appended: /data/shared gives /data/shared/tools.
  if (tools && *tools) return tools;
  const char* shared = std::getenv("QV_SHARED_DIR");
  return (shared && *shared ? std::string(shared) : std::string(QV_SOURCE_DIR) + "/../shared") +
         "/tools";
}

// The tool's path from the tools folder's unpack script; "" when absent.
std::string Tool(const std::string& name) {
  std::string dir = ToolsDir();
  // Without the script there is nothing to run; the empty result makes the test skip rather than
  // fail.
  if (!fs::exists(dir + "/unpack")) return "";
  std::string cmd = dir + "/unpack " + name + " 2>/dev/null";
  // The deleter runs pclose on each way out, which also waits for the script to end. It isn't
  // called when popen gave null. The script's exit status isn't looked at; the check of the path
  // at the end decides.
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return "";
  // A line longer than the buffer arrives in pieces of up to 4095 characters that are appended one
  // after the other, so a long path isn't cut.
  char buf[4096];
  std::string out;
  while (fgets(buf, sizeof buf, p.get())) out += buf;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // The whole output is taken as one path, so the script must print nothing else on standard
  // output. The line end had to go first, as a path with a newline would not be found. Empty
  // output gives "" as well.
  return fs::exists(out) ? out : "";
}

class SdkDiff : public ::testing::TestWithParam<Case> {};

// Runs one case with both providers and compares their observations step by step; a difference
// fails the test unless an entry of kept covers it. An entry that matches nothing is no error,
// which is what lets kUnset go to every case.
TEST_P(SdkDiff, SameAsTheGoSdk) {
  std::string terraform = Tool("terraform-0.12.31");
  std::string sdk = Tool("terraform-provider-diff_v0.0.1");
  // Skips before a directory is made, so there is nothing to clean up.
  if (terraform.empty() || sdk.empty())
    GTEST_SKIP() << "Terraform 0.12.31 or the Go SDK reference provider is not in " << ToolsDir()
                 << " (set QV_SHARED_DIR or QUORVANE_TOOLS_DIR)";
  const Case& c = GetParam();
  // mkdtemp needs the six X at the end and writes the real name over them in place. From the next
  // line on root is the created directory, which is why it is a changeable string.
  std::string root = fs::temp_directory_path() / ("sdkdiff-" + c.name + "-XXXXXX");
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  // Each provider has a directory of its own below root, so the two runs share no configuration or
  // state file and can go on at the same time.
  Workspace ref(terraform, sdk, root + "/sdk");
  // SDKDIFF_TWIN runs another build of the twin (e.g. one from before a change).
  const char* twin = std::getenv("SDKDIFF_TWIN");
  // An empty SDKDIFF_TWIN counts as unset and leaves the built-in twin in use.
  Workspace ours(terraform, twin && *twin ? twin : QV_TWIN_PROVIDER, root + "/ours");
  // The reference run has its own thread while ours runs on this one; both just read c.steps. The
  // lambda holds ref by reference, which is sound because ref_run is declared later and so
  // destroyed first, and the destructor of a future from std::async waits for the thread.
  auto ref_run = std::async(std::launch::async, [&] { return ref.Run(c.steps); });
  std::vector<Json> got = ours.Run(c.steps);
  // Waits for the reference run and rethrows an exception thrown in it.
  std::vector<Json> want = ref_run.get();
  // The loop uses one index for both vectors, so unequal lengths must end the test here.
  ASSERT_EQ(got.size(), want.size());
  // Written before the comparison, so the full observations lie beside the logs when a case fails.
  // The temporary stream is closed at the end of this statement.
  std::ofstream(root + "/observed.json") << Json{{"sdk", want}, {"ours", got}}.dump(1);
  // The element order of these two is not part of their value, so they are sorted on both sides
  // first. Lists such as l_str and items stay as they are, and a change of their order counts as a
  // difference.
  const std::vector<std::string> sets = {"set_str", "setb"};
  int kept = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    // The SDK's observation goes first, which puts its value left of the bar as the patterns
    // expect, and the step number becomes the start of the path.
    for (const std::string& d :
         Differences(SetsAsMultisets(want[i], sets), SetsAsMultisets(got[i], sets),
                     "step" + std::to_string(i))) {
      auto match = [&](const Kept& k) { return d.find(k.pattern) != std::string::npos; };
      // The first entry that matches supplies the reason, and the same entry may cover many
      // differences.
      auto k = std::find_if(c.kept.begin(), c.kept.end(), match);
      if (k != c.kept.end()) {
        ++kept;
        std::printf("kept (%s): %s\n", k->why.c_str(), d.c_str());
      } else {
        // Not fatal, so one run reports the uncovered differences of all steps.
        ADD_FAILURE() << "differs from the Go SDK (sdk | ours): " << d;
      }
    }
  }
  std::printf("%s: %zu steps compared, %d kept differences\n", c.name.c_str(), got.size(), kept);
  // SDKDIFF_KEEP keeps the working directories (configurations, logs) of passing cases too.
  if (!HasFailure() && !std::getenv("SDKDIFF_KEEP")) fs::remove_all(root);
}

// The name function makes a test appear as Sequences/SdkDiff.SameAsTheGoSdk/big_integers instead
// of with a number. GoogleTest therefore needs case names that are unique and made of letters,
// digits and underscores; a hyphen or a space would be rejected.
INSTANTIATE_TEST_SUITE_P(Sequences, SdkDiff, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sdkdiff
