// bcrypt.h needs the types of windows.h first.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdint>

#include "base/format.h"
#include "base/platform.h"

namespace qv {

Status RandomBytes(void* buf, size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    ULONG chunk = n > UINT32_MAX ? UINT32_MAX : static_cast<ULONG>(n);
    NTSTATUS st = BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (st < 0) {
      return Errorf("failed to read random bytes: BCryptGenRandom status 0x%x",
                    static_cast<uint32_t>(st));
    }
    p += chunk;
    n -= chunk;
  }
  return Status::OK();
}

}  // namespace qv
