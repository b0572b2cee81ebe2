// The small shared helpers of the provider package, one group per topic:
// descriptions, conversions, duration state functions, contact group CIDs,
// the unescaping importer and the source-like printing of values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/resource_data_tree.h"
#include "log_capture.h"
#include "quorvane/contact_group_cid.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/duration_state.h"
#include "quorvane/go_syntax.h"
#include "quorvane/importer.h"
#include "quorvane/log.h"

namespace quorvane {
namespace {

using framework::Value;

using LogCapture = testing_util::logCapture;

// Each call returns a separate node, so the tests can tell nodes apart by pointer and a
// description written to one cannot show up in another.
std::shared_ptr<framework::Schema> textSchema() {
  framework::Schema s;
  s.Type = framework::ValueType::kString;
  s.Optional = true;
  return framework::NewSchema(s);
}

// An entry with empty text is as good as none: the attribute would go undescribed.
TEST(ConvertToHelperSchema, WritesDescriptionsInPlaceAndWarnsOnMissingOrEmpty) {
  // The capture has to exist before the conversion runs, because the warnings are emitted during
  // that call. Its destructor puts the log sink back, so no later test writes into this vector.
  LogCapture log;
  auto described = textSchema();
  auto emptyText = textSchema();
  emptyText->Description = "kept too";
  auto missing = textSchema();
  missing->Description = "kept";
  framework::SchemaMap attrs{{"name", described}, {"notes", emptyText}, {"odd\"one", missing}};
  // "unused" names no attribute. It adds nothing to the result, which keeps its three entries, and
  // it causes no warning; only attributes that lack a usable text do.
  attrDescrs table{{"name", "The name"}, {"notes", ""}, {"unused", "never read"}};

  framework::SchemaMap out = convertToHelperSchema(table, attrs);

  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out["name"].get(), described.get());  // the same object, not a copy
  EXPECT_EQ(described->Description, "The name");
  EXPECT_EQ(emptyText->Description, "kept too");
  EXPECT_EQ(missing->Description, "kept");
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "[WARN] PROVIDER BUG: Unable to find description for attr \"notes\"",
                "[WARN] PROVIDER BUG: Unable to find description for attr \"odd\\\"one\""}));
}

TEST(Conversions, ListsAndSets) {
  // Empty texts and elements that are not text are both skipped, so "" and the integer 3 vanish
  // and four elements give two.
  Value::List l{Value("a"), Value(""), Value(3), Value("b")};
  auto flat = flattenList(l);
  ASSERT_EQ(flat.size(), 2u);
  EXPECT_EQ(*flat[0], "a");
  EXPECT_EQ(*flat[1], "b");

  framework::Set s(framework::HashStringValue, {Value("x"), Value(""), Value("y")});
  std::vector<std::string> fromSet = derefStringList(flattenSet(s));
  std::vector<std::string> listed;
  // The expected list is built from the set's own listing, not from the order in which the values
  // were inserted, which the set need not keep.
  for (const Value& v : s.List()) {
    if (!v.AsString().empty()) listed.push_back(v.AsString());
  }
  EXPECT_EQ(fromSet, listed);  // the set's listing order, empties dropped
  EXPECT_EQ(fromSet.size(), 2u);

  // An absent entry is left out of the result rather than turned into an empty string.
  EXPECT_EQ(derefStringList({std::string("a"), std::nullopt, std::string("b")}),
            (std::vector<std::string>{"a", "b"}));

  // Each text becomes a map with one entry under the given key, the shape of a nested block, and
  // the input order is kept.
  Value::List blocks = stringListToSet({"/broker/1", "/broker/2"}, "id");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], Value(Value::Map{{"id", Value("/broker/1")}}));
  EXPECT_EQ(blocks[1].AsMap().size(), 1u);

  // An absent optional becomes null while a present but empty one stays "", so unset and empty
  // remain distinguishable. A plain value passes through unchanged.
  EXPECT_TRUE(indirect(std::optional<std::string>()).IsNull());
  EXPECT_EQ(indirect(std::optional<std::string>("")), Value(""));
  EXPECT_EQ(indirect(Value(4)), Value(4));
}

TEST(StateFunctions, Whitespace) {
  EXPECT_EQ(suppressWhitespace(Value("  notes \n\t")), "notes");
  // Trimming knows Unicode white space encoded in several UTF-8 bytes, and it works only at the
  // two ends: the space between x and y stays.
  EXPECT_EQ(suppressWhitespace(Value("\xC2\xA0x y\xE3\x80\x80")), "x y");  // NBSP, ideographic
  EXPECT_EQ(suppressWhitespace(Value(" \n ")), "");
}

// Fractions are cut toward zero, not rounded: 90.5s gives 90s, -1.5s gives -1s and 500ms gives 0s.
// The function can only return text, so a failure comes back as a message in angle brackets. A
// bare "0" needs no unit, but the integer 60 is refused for its kind and is not taken as seconds.
TEST(StateFunctions, DurationToSeconds) {
  struct Case {
    Value in;
    const char* want;
  } cases[] = {
      {Value("1m30s"), "90s"},
      {Value("2m"), "120s"},
      {Value("1.5s"), "1s"},
      {Value("-1.5s"), "-1s"},
      {Value("90.5s"), "90s"},
      {Value("500ms"), "0s"},
      {Value("0"), "0s"},
      {Value(""), "<unable to normalize time duration : time: invalid duration >"},
      {Value("soon"), "<unable to normalize time duration soon: time: invalid duration soon>"},
      {Value(60), "<unable to normalize duration on 60>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeTimeDurationStringToSeconds(c.in), c.want) << c.in.DebugString();
  }
}

// The timeout keeps its fraction, in the text the service's single-precision
// seconds read back as, so 2.5s -> 2.9s is a planned change.
TEST(StateFunctions, DurationToFractionalSeconds) {
  // Compare with the whole-second table: 2500ms stays 2.5s here where 1.5s was cut to 1s there.
  // The failure texts are the same in both.
  struct Case {
    Value in;
    const char* want;
  } cases[] = {
      {Value("2.5s"), "2.5s"},
      {Value("2500ms"), "2.5s"},
      {Value("2.9s"), "2.9s"},
      {Value("1m"), "60s"},
      {Value("300s"), "300s"},
      {Value("10ms"), "0.01s"},
      {Value("1m30.25s"), "90.25s"},
      {Value("0"), "0s"},
      {Value("soon"), "<unable to normalize time duration soon: time: invalid duration soon>"},
      {Value(60), "<unable to normalize duration on 60>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeTimeDurationStringToFractionalSeconds(c.in), c.want) << c.in.DebugString();
  }
  // What the service holds reads back the same way.
  EXPECT_EQ(secondsText(2.9f), "2.9s");
  // This double is the single-precision value nearest 2.9 written out in full. The text must be
  // the short form that reads back to the same float, not these digits, or an unchanged timeout
  // would show up as a difference.
  EXPECT_EQ(secondsText(static_cast<float>(2.9000000953674316)), "2.9s");
  EXPECT_EQ(secondsText(10.0f), "10s");
}

// The durations are compared by length, so 60s and 1m count as equal. A text that does not parse
// never suppresses the difference: even two identical empty strings give false.
TEST(StateFunctions, EquivalentDurations) {
  EXPECT_TRUE(suppressEquivalentTimeDurations("k", "60s", "1m", nullptr));
  EXPECT_FALSE(suppressEquivalentTimeDurations("k", "1m", "2m", nullptr));
  EXPECT_FALSE(suppressEquivalentTimeDurations("k", "1m", "one minute", nullptr));
  EXPECT_FALSE(suppressEquivalentTimeDurations("k", "", "", nullptr));
}

TEST(ContactGroupIDs, CIDToIDAndBack) {
  auto id = failoverGroupCIDToID(std::string("/contact_group/12"));
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, 12);

  auto letters = failoverGroupCIDToID(std::string("/contact_group/ab"));
  // The two failures differ in kind. "ab" does not have the form of a contact group CID at all,
  // while the twenty nines below have the right form but exceed what a 64-bit integer can hold.
  ASSERT_FALSE(letters.ok());
  EXPECT_EQ(letters.status().message(),
            "Did not find a valid contact_group ID in the CID \"/contact_group/ab\"");

  auto big = failoverGroupCIDToID(std::string("/contact_group/99999999999999999999"));
  ASSERT_FALSE(big.ok());
  // rfind with position 0 can match only at the start, so this tests for a prefix. The rest of the
  // message, the conversion's own error, is left open.
  EXPECT_EQ(big.status().message().rfind("invalid contact_group ID: unable to find an ID in "
                                         "\"/contact_group/99999999999999999999\": ",
                                         0),
            0u);

  // Zero stands for no group and gives an empty text, not "/contact_group/0".
  EXPECT_EQ(failoverGroupIDToCID(0), "");
  EXPECT_EQ(failoverGroupIDToCID(12), "/contact_group/12");
}

TEST(Importer, UnescapesTheIdentifier) {
  auto schema = std::make_shared<framework::SchemaMap>();
  (*schema)["name"] = textSchema();
  auto d = std::make_shared<framework::ResourceDataTree>(schema, Value::Map{});
  d->SetId("%2Fmaintenance%2F5");
  auto got = importStatePassthroughUnescape(d, framework::Meta{});
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0]->Id(), "/maintenance/5");

  // "%zz" is not a valid percent escape. The importer still returns success and signals the
  // failure only through the cleared identifier, so a caller must look at Id() and not just at the
  // status.
  d->SetId("/rule_set/%zz");
  got = importerPassthroughUnescape()->State(d, framework::Meta{});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)[0]->Id(), "");  // the framework then refuses the import
}

// The expected texts follow Go's %#v form for lists and maps. Strings are quoted with inner quotes
// escaped, and map entries come out in key order: "b" is written first here but printed after "a".
TEST(GoSyntax, Values) {
  EXPECT_EQ(goSyntax(Value()), "<nil>");
  EXPECT_EQ(goSyntax(Value(5)), "5");
  EXPECT_EQ(goSyntax(Value(1.5)), "1.5");
  EXPECT_EQ(goSyntax(Value("a\"b")), "\"a\\\"b\"");
  EXPECT_EQ(goSyntax(Value(Value::List{Value("a"), Value(1)})), "[]interface {}{\"a\", 1}");
  EXPECT_EQ(goSyntax(Value(Value::Map{{"b", Value(true)}, {"a", Value("x")}})),
            "map[string]interface {}{\"a\":\"x\", \"b\":true}");
}

}  // namespace
}  // namespace quorvane
