// The process-wide pseudo-random source, seeded once at start from the OS's
// cryptographic source (the clock when that fails). Safe for concurrent draws.
#pragma once

#include <cstdint>

namespace api {

double RandomUnit();              // uniform in [0, 1)
int64_t RandomInt63n(int64_t n);  // uniform in [0, n), no modulo bias; 0 when n <= 0

}  // namespace api
