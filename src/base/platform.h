// What the base layer needs from the operating system, in one place: the
// implementation is platform_linux.cc or platform_windows.cc, whichever the
// build is for.
//
// Thread-safe; failures come back as Status values.
#pragma once

#include <cstddef>

#include "base/status.h"

namespace qv {

// Fills buf with n bytes from the operating system's cryptographic random
// source (getrandom; BCryptGenRandom on Windows).
Status RandomBytes(void* buf, size_t n);

}  // namespace qv
