/*
 * Checks decoding of one UTF-8 sequence at an offset, then encoding by feeding its output back
 * into the decoder. A length of zero is the decoder's answer to every malformed sequence.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(DecodeRune, ValidFormsOnly) {
  struct Case {
    std::string in;
    size_t len;
    char32_t rune;
  } cases[] = {
      {"a", 1, 'a'},
      {"\xC3\xA9", 2, 0xE9},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\x80", 0, 0},              // a stray continuation byte
      {"\xC3", 0, 0},              // cut short
      {"\xC3(", 0, 0},             // not continued
      {"\xC1\x81", 0, 0},          // overlong "A"
      {"\xE0\x80\xAF", 0, 0},      // overlong "/"
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xFF", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char32_t r = 0;
    EXPECT_EQ(DecodeRune(c.in, 0, &r), c.len);
    // The rune is compared only after a success, so the table does not settle what the decoder
    // leaves in it on failure.
    if (c.len != 0) {
      EXPECT_EQ(r, c.rune);
    }
  }
}

// One rune for each length from one to four bytes, plus the last code point.
TEST(AppendRune, RoundTripsEveryLength) {
  for (char32_t r : {U'a', U'\u00e9', U'\u20ac', U'\U0001F600', U'\U0010FFFF'}) {
    std::string s;
    AppendRune(&s, r);
    char32_t back = 0;
    EXPECT_EQ(DecodeRune(s, 0, &back), s.size());
    EXPECT_EQ(back, r);
  }
}

}  // namespace
}  // namespace qv
