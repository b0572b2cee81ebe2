#include "api/random.h"

#include <chrono>
#include <mutex>
#include <random>

#include "base/platform.h"

namespace api {

namespace {

class RandomSource {
 public:
  RandomSource() : engine_(Seed()) {}

  uint64_t Next() {
    std::lock_guard<std::mutex> lock(mu_);
    return engine_();
  }

 private:
  // An integer in [0, 2^63 - 1) from the OS's cryptographic source, or the
  // clock in nanoseconds when that source fails.
  static uint64_t Seed() {
    constexpr uint64_t kLimit = 9223372036854775807ULL;  // 2^63 - 1
    for (int tries = 0; tries < 64; ++tries) {
      uint64_t v = 0;
      if (!qv::RandomBytes(&v, sizeof v).ok()) break;
      v &= kLimit;  // uniform in [0, 2^63); reject the one value at the top
      if (v < kLimit) return v;
    }
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  }

  std::mutex mu_;
  std::mt19937_64 engine_;
};

RandomSource& processRandomSource() {
  static RandomSource source;
  return source;
}

// Seed at process start, before any client exists.
[[maybe_unused]] const bool kRandomSeeded = (processRandomSource(), true);

}  // namespace

double RandomUnit() { return static_cast<double>(processRandomSource().Next() >> 11) * 0x1.0p-53; }

int64_t RandomInt63n(int64_t n) {
  if (n <= 0) return 0;
  const uint64_t un = static_cast<uint64_t>(n);
  // Reject the top partial bucket so every value below n is equally likely.
  const uint64_t limit = (UINT64_MAX / un) * un;
  while (true) {
    uint64_t v = processRandomSource().Next();
    if (v < limit) return static_cast<int64_t>(v % un);
  }
}

}  // namespace api
