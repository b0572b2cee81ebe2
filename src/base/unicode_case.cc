#include "base/unicode_case.h"

#include <algorithm>
#include <iterator>

namespace qv {

namespace {

struct CaseMapping {
  char32_t from;
  char32_t to;
};

// In code point order, for a binary search.
constexpr CaseMapping kLower[] = {
#include "unicode_lower.inc"
};

}  // namespace

char32_t LowerCase(char32_t cp) {
  const CaseMapping* end = std::end(kLower);
  const CaseMapping* at = std::lower_bound(
      std::begin(kLower), end, cp, [](const CaseMapping& m, char32_t c) { return m.from < c; });
  return at != end && at->from == cp ? at->to : cp;
}

}  // namespace qv
