// What the API client needs from the operating system beyond Boost.Asio: the
// socket headers (inet_pton, sockaddr_in6), waiting on sockets and TCP
// keep-alive. The system's trusted roots are in trust_store.h. Implemented in
// platform_linux.cc and platform_windows.cc, whichever the build is for.
//
// Thread-safe; failures are reported by the return values.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <chrono>
#include <vector>

namespace api::platform {

#ifdef _WIN32
using NativeSocket = SOCKET;
#else
using NativeSocket = int;
#endif

struct SocketWait {
  NativeSocket socket;
  bool want_read = false;
  bool want_write = false;
  // Set by WaitSockets: readable includes a closed connection or an error.
  bool readable = false;
  bool writable = false;
};

// Waits at most timeout for one of the sockets to become ready and marks the
// ready ones; with no sockets it only waits. Returns how many are ready: 0 at
// the timeout, -1 on an error of the wait itself.
int WaitSockets(std::vector<SocketWait>& sockets, std::chrono::milliseconds timeout);

// TCP keep-alive on the connected socket: the first probe after the given
// idle seconds, then one every so many seconds. Best effort.
void SetKeepAlive(NativeSocket socket, int seconds);

}  // namespace api::platform
