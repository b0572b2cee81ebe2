#include "framework/block_count.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "framework/set.h"

namespace framework {
namespace {

// As Terraform 0.12 sends a dynamic block whose for_each is unknown: the
// content's attributes unknown, the unwritten ones null, its nested blocks alike.
Value standIn() { return Value(Value::Map{{"url", Value::Unknown()}, {"method", Value()}}); }
// The known url is what makes this block certain, in contrast to standIn().
Value written() { return Value(Value::Map{{"url", Value("https://a.example.invalid")}}); }

// Here certain is the least number of blocks there will be, and more says that unknown ones may
// add to it.
struct countCase {
  std::string name;
  Value blocks;
  size_t certain;
  bool more;
};

void PrintTo(const countCase& c, std::ostream* os) { *os << c.name; }

class BlockCounts : public ::testing::TestWithParam<countCase> {};

TEST_P(BlockCounts, CountOnlyBlocksWrittenForCertain) {
  const countCase& c = GetParam();
  BlockCount n = CountBlocks(c.blocks);
  EXPECT_EQ(n.certain, c.certain);
  EXPECT_EQ(n.more, c.more);
  // CertainBlocks must pick out as many blocks as CountBlocks counts, so the two cannot drift
  // apart.
  EXPECT_EQ(CertainBlocks(c.blocks).size(), c.certain);
}

std::vector<countCase> countCases() {
  auto list = [](Value::List l) { return Value(std::move(l)); };
  auto with = [](Value::Map m) { return Value(std::move(m)); };
  // A set needs a hash for its elements; hashing their canonical text works without a block
  // schema.
  auto set = [](const std::vector<Value>& l) {
    return Value(Set([](Value& v) { return HashString(CanonicalText(v, nullptr)); }, l));
  };
  return {
      {"null", Value(), 0, false},
      {"empty", list({}), 0, false},
      // Current Terraform: the whole collection.
      {"unknown", Value::Unknown(), 0, true},
      {"written", list({written()}), 1, false},
      {"stand_in", list({standIn()}), 0, true},
      {"stand_in_in_a_set", set({standIn()}), 0, true},
      {"stand_in_and_written", list({written(), standIn()}), 1, true},
      {"unknown_element", list({Value::Unknown()}), 0, true},
      // A block written empty is there, whatever its members.
      {"empty_block", list({with({{"url", Value()}})}), 1, false},
      {"block_with_no_members", list({with({})}), 1, false},
      {"known_and_unknown_values",
       list({with({{"url", Value::Unknown()}, {"method", Value("GET")}})}), 1, false},
      {"known_empty_map",
       list({with({{"url", Value::Unknown()}, {"headers", Value(Value::Map{})}})}), 1, false},
      {"known_list_with_unknown_texts",
       list({with({{"url", Value::Unknown()}, {"tags", Value(Value::List{Value::Unknown()})}})}), 1,
       false},
      // Nested blocks of a stand-in are stand-ins, or none.
      {"nested_stand_ins", list({with({{"url", Value::Unknown()}, {"oid", list({standIn()})}})}), 0,
       true},
      {"only_nested_stand_ins", list({with({{"url", Value()}, {"oid", list({standIn()})}})}), 0,
       true},
      {"no_nested_block", list({with({{"url", Value::Unknown()}, {"oid", list({})}})}), 0, true},
      {"nested_written_block",
       list({with({{"url", Value::Unknown()}, {"oid", list({written(), standIn()})}})}), 1, false},
  };
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockCounts, ::testing::ValuesIn(countCases()),
                         [](const auto& info) { return info.param.name; });

// One certain block settles it: with certain 1 and more true the answer is Present, not Maybe.
// Maybe needs certain 0 and more true, and the default count, 0 and false, is Absent.
TEST(BlockCounts, TellAbsentPresentAndMaybe) {
  EXPECT_TRUE(BlockCount{}.Absent());
  EXPECT_FALSE(BlockCount{}.Maybe());
  EXPECT_TRUE((BlockCount{.certain = 0, .more = true}).Maybe());
  EXPECT_FALSE((BlockCount{.certain = 0, .more = true}).Present());
  EXPECT_TRUE((BlockCount{.certain = 1, .more = true}).Present());
  EXPECT_FALSE((BlockCount{.certain = 1, .more = true}).Maybe());
}

}  // namespace
}  // namespace framework
