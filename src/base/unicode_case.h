// Unicode lower case from one table built into the executable.
//
// The table is generated at build time from Unicode's UnicodeData.txt (the
// simple lower-case mapping of each code point), so every platform and every
// host gives the same result: no C library locale, no host files. Pure
// functions of their argument; safe from any thread; never fail.
#pragma once

namespace qv {

// The simple lower-case mapping of cp (one code point to one), or cp itself
// when it has none, is no code point, or is a surrogate.
char32_t LowerCase(char32_t cp);

}  // namespace qv
