// The built-in lower-case table: every code point against Unicode's own data
// file, and the code points on which C libraries and Windows disagree.
#include "base/unicode_case.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qv {
namespace {

// Field 13 of every line of UnicodeData.txt that has one (QV_UNICODE_DATA in
// the environment names another copy of the file, as a test under wine needs).
std::map<char32_t, char32_t> ReadLowerMappings() {
  // The environment variable wins over the path built in by the macro. A file that cannot be
  // opened makes the first getline fail, so the function returns an empty map without an error;
  // the caller has to check the size.
  const char* path = std::getenv("QV_UNICODE_DATA");
  std::ifstream in(path != nullptr ? path : QV_UNICODE_DATA_FILE);
  std::map<char32_t, char32_t> out;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    // getline yields no last field after a closing ";", so "0041;...;0061;" splits into 14 fields,
    // not 15. Field 13 is then the last one, which is why the size is tested before it is read.
    for (std::string f; std::getline(split, f, ';');) fields.push_back(f);
    if (fields.size() > 13 && !fields[13].empty()) {
      out[static_cast<char32_t>(std::stoul(fields[0], nullptr, 16))] =
          static_cast<char32_t>(std::stoul(fields[13], nullptr, 16));
    }
  }
  return out;
}

TEST(UnicodeCase, EveryCodePointAsUnicodeDataSays) {
  const std::map<char32_t, char32_t> want = ReadLowerMappings();
  // With an empty or half-read map nearly every code point would be expected to stay as it is, and
  // the failures would point at LowerCase instead of at the file. ASSERT ends the test before the
  // loop.
  ASSERT_GT(want.size(), 1400u) << "UnicodeData.txt not read";
  int differ = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    auto it = want.find(cp);
    const char32_t expected = it == want.end() ? cp : it->second;
    // The counter goes up only on a mismatch, since && skips it otherwise. The first ten are
    // printed and the rest only counted, so the check after the loop still reports the full
    // number.
    if (LowerCase(cp) != expected && ++differ <= 10) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<uint32_t>(cp) << " lowers to U+"
                    << static_cast<uint32_t>(LowerCase(cp)) << ", not U+"
                    << static_cast<uint32_t>(expected);
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST(UnicodeCase, WhereCLibrariesAndWindowsDisagree) {
  struct Case {
    char32_t in;
    char32_t want;
    const char* what;
  };
  // These expectations are written out by hand, so they hold without the data file and also reach
  // 0x110000, which the loop above stops short of.
  const Case cases[] = {
      {0x0130, 0x0069, "capital I with dot above: plain i"},
      {0x0131, 0x0131, "dotless i stays"},
      {0x0049, 0x0069, "I: i, whatever the locale"},
      {0x212A, 0x006B, "Kelvin sign: k"},
      {0x212B, 0x00E5, "Angstrom sign: a with ring"},
      {0x2126, 0x03C9, "Ohm sign: omega"},
      {0x01C4, 0x01C6, "capital DZ with caron"},
      {0x01C5, 0x01C6, "title-case Dz with caron"},
      {0x01C8, 0x01C9, "title-case Lj"},
      {0x01CB, 0x01CC, "title-case Nj"},
      {0x01F2, 0x01F3, "title-case Dz"},
      {0x03F4, 0x03B8, "capital theta symbol"},
      {0x1E9E, 0x00DF, "capital sharp s"},
      {0x00DF, 0x00DF, "sharp s stays (no one-to-one upper case)"},
      {0x1F88, 0x1F80, "title-case Greek with prosgegrammeni"},
      {0x10400, 0x10428, "Deseret, beyond 16 bits"},
      {0x1E921, 0x1E943, "Adlam, the last pair"},
      {0x00E4, 0x00E4, "lower case stays"},
      {0x0031, 0x0031, "a digit stays"},
      {0xD800, 0xD800, "a surrogate stays"},
      {0x10FFFF, 0x10FFFF, "the last code point stays"},
      {0x110000, 0x110000, "beyond Unicode stays"},
  };
  for (const Case& c : cases) EXPECT_EQ(LowerCase(c.in), c.want) << c.what;
}

}  // namespace
}  // namespace qv
