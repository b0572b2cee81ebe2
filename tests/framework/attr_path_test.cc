/*
 * Checks that typed attribute paths lead to the right place in a resource's data, and that bad
 * ones fail with a message naming the path. The tests share one schema and one matching state,
 * built by the helpers at the top, and build their paths step by step from P. Two parameterised
 * suites run Find over tables of good and bad paths, with the dotted-key Get as the yardstick for
 * the good ones. The remaining tests cover the raw overlay, the stored values ValueAt gives, and
 * the protocol and text forms of a path.
 */
#include "framework/attr_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/diagnostics.h"
#include "framework/resource_data_tree.h"
#include "framework/set.h"

namespace framework {
namespace {

// One block schema serves both the "collector" attribute and the hashing of its elements, so hash
// codes computed in the tests match those in the state. The shared_ptr is allocated once and never
// deleted, which keeps it valid until the process ends.
std::shared_ptr<const Resource> Collector() {
  static const auto* r = [] {
    auto* c = new std::shared_ptr<Resource>(std::make_shared<Resource>());
    (*c)->Schema["id"] = NewSchema({.Type = ValueType::kString, .Required = true});
    (*c)->Schema["region"] = NewSchema({.Type = ValueType::kString, .Computed = true});
    return c;
  }();
  return *r;
}

// Builds a new map on each call, but "metric" and "pending" share one element Resource within it:
// an attribute added for one appears in the other.
std::shared_ptr<SchemaMap> Schema() {
  auto m = std::make_shared<SchemaMap>();
  (*m)["name"] = NewSchema({.Type = ValueType::kString, .Required = true});
  (*m)["limit"] = NewSchema({.Type = ValueType::kInt, .Optional = true});
  (*m)["tags"] = NewSchema({.Type = ValueType::kSet, .Optional = true});
  (*m)["tags"]->Elem = NewSchema({.Type = ValueType::kString});
  (*m)["headers"] = NewSchema({.Type = ValueType::kMap, .Optional = true});
  auto metric = std::make_shared<Resource>();
  metric->Schema["name"] = NewSchema({.Type = ValueType::kString, .Required = true});
  metric->Schema["unit"] = NewSchema({.Type = ValueType::kString, .Optional = true});
  (*m)["metric"] = NewSchema({.Type = ValueType::kList, .Optional = true});
  (*m)["metric"]->Elem = metric;
  (*m)["pending"] = NewSchema({.Type = ValueType::kList, .Optional = true});
  (*m)["pending"]->Elem = metric;
  (*m)["collector"] = NewSchema({.Type = ValueType::kSet, .Optional = true});
  (*m)["collector"]->Elem = std::const_pointer_cast<Resource>(Collector());
  return m;
}

// Holds the required id and the computed region; the cases below look the element up both with and
// without the region.
Value::Map Broker() { return {{"id", "/broker/1"}, {"region", "eu"}}; }

// Leaves "limit" out and makes "pending" unknown as a whole, because several tests need an unset
// attribute and an unknown list. Change these values only together with the tables below.
Value::Map State() {
  return {
      {"name", "web"},
      {"tags", Value(Set(HashStringValue, {Value("a"), Value("b")}))},
      {"headers", Value(std::map<std::string, std::string>{{"k", "v"}})},
      {"metric", Value(Value::List{Value(Value::Map{{"name", "cpu"}, {"unit", "%"}})})},
      {"pending", Value::Unknown()},
      {"collector", Value(Set(HashResource(Collector()), {Value(Broker())}))},
  };
}

// A path of one attribute step, the start to which the other steps are appended.
AttrPath P(std::string attr) { return Append({}, std::move(attr)); }

struct FoundCase {
  std::string name;
  AttrPath path;
  std::string key;  // the same place as a dotted key
  Value want;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const FoundCase& c, std::ostream* os) { *os << c.name; }

class FindReads : public ::testing::TestWithParam<FoundCase> {};

// Where a path leads somewhere, it reads what the dotted key reads.
TEST_P(FindReads, AsGetReadsTheDottedKey) {
  ResourceDataTree d(Schema(), State());
  Result<Value> got = d.Find(GetParam().path);
  ASSERT_TRUE(got.ok()) << got.status().message();
  EXPECT_EQ(*got, GetParam().want);
  // Comparing with Get as well as with the expected value shows that both ways of reading agree,
  // not just that Find is right.
  EXPECT_EQ(*got, d.Get(GetParam().key));
}

std::vector<FoundCase> FoundCases() {
  Value broker(Broker());
  // Lacks the computed region but must find the same element, so that region reads "eu": the
  // lookup may not depend on computed attributes.
  Value broker_id(Value::Map{{"id", "/broker/1"}});
  // A dotted key names a set element by its hash code, whereas a path holds the element itself, so
  // the code has to be worked out here to write the matching key.
  HashCode code = [] {
    Value b(Broker());
    return HashResource(Collector())(b);
  }();
  std::string collector = "collector." + std::to_string(code);
  // For the unset "limit" the expected value is 0, the zero value of its type, not null; likewise
  // "" inside the unknown list.
  return {
      {"attribute", P("name"), "name", "web"},
      {"unset_attribute", P("limit"), "limit", 0},
      {"list_element_attribute", Append(AppendIndex(P("metric"), 0), "name"), "metric.0.name",
       "cpu"},
      {"list_element", AppendIndex(P("metric"), 0), "metric.0",
       Value(Value::Map{{"name", "cpu"}, {"unit", "%"}})},
      {"map_key", AppendKey(P("headers"), "k"), "headers.k", "v"},
      {"set_element", AppendElement(P("tags"), "a"), "tags." + std::to_string(HashString("a")),
       "a"},
      {"block_set_element", Append(AppendElement(P("collector"), broker), "region"),
       collector + ".region", "eu"},
      // Named by its identity alone, without the computed attribute.
      {"block_set_element_by_identity", Append(AppendElement(P("collector"), broker_id), "region"),
       collector + ".region", "eu"},
      // A member of an unknown is not known yet: read as unset.
      {"inside_an_unknown", Append(AppendIndex(P("pending"), 2), "name"), "pending.2.name", ""},
  };
}

INSTANTIATE_TEST_SUITE_P(AttrPath, FindReads, ::testing::ValuesIn(FoundCases()),
                         [](const auto& info) { return info.param.name; });

struct FailCase {
  std::string name;
  AttrPath path;
  std::string error;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class FindFails : public ::testing::TestWithParam<FailCase> {};

// A misspelt name, a step of the wrong kind or a member that is not there is an
// error naming the path; the dotted key reads a zero value for each.
TEST_P(FindFails, NamingThePath) {
  ResourceDataTree d(Schema(), State());
  Result<Value> got = d.Find(GetParam().path);
  ASSERT_FALSE(got.ok()) << got->DebugString();
  EXPECT_EQ(got.status().message(), GetParam().error);
  // ValueAt must refuse the same paths, though its message is not compared.
  EXPECT_FALSE(ValueAt(*Schema(), State(), GetParam().path).ok());
}

std::vector<FailCase> FailCases() {
  // The list has one element, so index 0 is valid and a failure beyond it comes from the later
  // step; index 1 is the first one out of range.
  AttrPath metric0 = AppendIndex(P("metric"), 0);
  return {
      {"no_path", {}, R"(attribute path "": it does not begin with an attribute name)"},
      {"misspelt_attribute", P("nmae"), "nmae: no such attribute"},
      {"misspelt_block_attribute", Append(metric0, "nmae"),
       R"(metric[0].nmae: the block has no attribute "nmae")"},
      {"key_into_a_list", AppendKey(P("metric"), "0"),
       R"(metric["0"]: a list takes an index, not a key)"},
      {"attribute_of_a_list", Append(P("metric"), "name"),
       "metric.name: a list takes an index, not an attribute name"},
      {"index_into_a_map", AppendIndex(P("headers"), 0),
       "headers[0]: a map takes a key, not an index"},
      {"index_into_a_set", AppendIndex(P("tags"), 0),
       "tags[0]: a set takes an element, not an index"},
      {"part_of_a_string", Append(P("name"), "x"), "name.x: a string has no parts"},
      {"index_out_of_range", AppendIndex(P("metric"), 1),
       "metric[1]: no element at this index (the list has 1)"},
      {"missing_key", AppendKey(P("headers"), "nope"),
       R"(headers["nope"]: no such key in the map)"},
      {"element_not_in_the_set", AppendElement(P("tags"), "zz"),
       "tags[element]: no such element in the set"},
  };
}

INSTANTIATE_TEST_SUITE_P(AttrPath, FindFails, ::testing::ValuesIn(FailCases()),
                         [](const auto& info) { return info.param.name; });

// The raw configured texts laid over the working object read through a path too.
TEST(AttrPath, FindReadsTheRawOverlay) {
  ResourceDataTree d(Schema(), State());
  // The overlay is keyed by dotted key and covers only the unit: that reads "percent" instead of
  // the stored "%", while "name" still comes from the state.
  d.SetRawOverlay({{"metric.0.unit", "percent"}});
  AttrPath unit = Append(AppendIndex(P("metric"), 0), "unit");
  EXPECT_EQ(*d.Find(unit), Value("percent"));
  EXPECT_EQ(*d.Find(unit), d.Get("metric.0.unit"));
  EXPECT_EQ(*d.Find(P("name")), Value("web"));
}

// ValueAt gives what is stored: unset stays null and unknown stays unknown.
TEST(AttrPath, ValueAtGivesTheStoredValue) {
  // Find reads the same unset "limit" as 0, so code that must tell unset from zero needs ValueAt.
  Value::Map state = State();
  EXPECT_EQ(*ValueAt(*Schema(), state, P("limit")), Value());
  EXPECT_TRUE(ValueAt(*Schema(), state, P("pending"))->IsUnknown());
  EXPECT_EQ(*ValueAt(*Schema(), state, Append(AppendIndex(P("metric"), 0), "unit")), Value("%"));
}

// Terraform's paths cannot name a set element: a diagnostic there points at the set.
TEST(AttrPath, ProtoFormEndsAtASetElement) {
  tfplugin5::AttributePath in_list;
  ToProto(Append(AppendIndex(P("metric"), 0), "name"), &in_list);
  // The steps are metric, 0 and name; the index is therefore step 1.
  ASSERT_EQ(in_list.steps_size(), 3);
  EXPECT_EQ(in_list.steps(1).element_key_int(), 0);
  tfplugin5::AttributePath in_set;
  ToProto(Append(AppendElement(P("collector"), Value(Broker())), "id"), &in_set);
  // Of collector, element and id only the first is left: the element step and whatever follows it
  // are dropped.
  ASSERT_EQ(in_set.steps_size(), 1);
  EXPECT_EQ(in_set.steps(0).attribute_name(), "collector");
}

// A set element is named by its content, which may be secret, so the text shows the word "element"
// in its place. Map keys are quoted and indexes are not. PathString works from the path alone, so
// these attributes need not exist in the schema.
TEST(AttrPath, TextNamesNoSetElementContent) {
  EXPECT_EQ(PathString(AppendKey(Append(AppendIndex(P("metric"), 0), "tags"), "env")),
            R"(metric[0].tags["env"])");
  EXPECT_EQ(PathString(Append(AppendElement(P("secret"), "hunter2"), "x")), "secret[element].x");
}

}  // namespace
}  // namespace framework
