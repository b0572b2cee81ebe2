// Host name resolution through c-ares, which reads /etc/hosts and resolv.conf
// itself: no glibc NSS module is loaded, so a statically linked binary
// resolves names the same way a dynamic one does. The resolver's set-up (its
// channels, which read the system's configuration) is made once and reused by
// later lookups; each lookup still asks anew. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace api::transport {

struct Address {
  int family = 0;    // AF_INET or AF_INET6
  std::string text;  // numeric form, without brackets
};

// The addresses of host in the order to try them. An IP literal is returned as
// it is without a lookup. The lookup gives up at limit, and as soon as
// *interrupted turns true (checked at least every 50 ms; null: never).
qv::Result<std::vector<Address>> Resolve(std::string_view host,
                                         std::chrono::steady_clock::time_point limit,
                                         const std::atomic<bool>* interrupted);

}  // namespace api::transport
