// UTF-8: one rune read or written at a time. Pure functions; never fail.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// The rune at s[i] (i < s.size()) and its length in bytes; 0 when the bytes
// there are no valid UTF-8: a stray continuation byte, a sequence cut short,
// an overlong form, a surrogate or a value past U+10FFFF.
size_t DecodeRune(std::string_view s, size_t i, char32_t* rune);

// The UTF-8 form of a rune appended to out (a surrogate or a value past
// U+10FFFF is written in the same bit pattern all the same).
void AppendRune(std::string* out, char32_t rune);

}  // namespace qv
