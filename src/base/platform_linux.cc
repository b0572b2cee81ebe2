#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "base/platform.h"

namespace qv {

Status RandomBytes(void* buf, size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(p + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Errorf("failed to read random bytes: %v", std::strerror(errno));
    }
    got += static_cast<size_t>(r);
  }
  return Status::OK();
}

}  // namespace qv
