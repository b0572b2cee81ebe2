// Parsing of the stand-in's --listen value and the loopback test that guards it.
//
// Pure functions, safe from any thread. Failures are returned as qv::Status values naming the
// offending text; nothing throws.
#ifndef QV_TOOLS_STANDIN_LISTEN_ADDRESS_H_
#define QV_TOOLS_STANDIN_LISTEN_ADDRESS_H_

#include <string>
#include <string_view>

#include "base/status.h"

namespace standin {

struct ListenAddress {
  std::string host;  // without brackets, e.g. "127.0.0.1", "::1", "localhost"
  int port = 0;      // 0 asks the system for a free port
};

// Reads "HOST:PORT", "[V6]:PORT" or a bare "HOST" (port 0).
qv::Result<ListenAddress> ParseListenAddress(std::string_view text);

// True for 127.0.0.0/8, ::1 and "localhost". Names other than "localhost" are not resolved,
// so they count as not loopback.
bool IsLoopbackHost(std::string_view host);

// The host as it goes into a URL: IPv6 literals in brackets.
std::string UrlHost(std::string_view host);

}  // namespace standin

#endif  // QV_TOOLS_STANDIN_LISTEN_ADDRESS_H_
