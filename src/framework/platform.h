// What the plugin server needs from the operating system, in one place (the
// implementation is platform_linux.cc or platform_windows.cc, whichever the
// build is for): where it listens, how the system asks it to stop, and how
// the handshake line leaves.
//
// Endpoint and TerminationWatch are used by the one thread that serves;
// failures come back as Status values.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "base/status.h"

namespace framework::platform {

// Where the plugin listens. Linux: a Unix socket in a private directory made
// under PLUGIN_UNIX_SOCKET_DIR, TMPDIR or /tmp, both removed when the endpoint
// is destroyed. Windows: TCP on 127.0.0.1, on the first free port from
// PLUGIN_MIN_PORT to PLUGIN_MAX_PORT, or one the system picks when no minimum
// is set.
class Endpoint {
 public:
  Endpoint() = default;
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  qv::Status Create();
  // Removes the socket and its folder now (the destructor does too).
  void Remove();
  // The next address to give gRPC's ServerBuilder::AddListeningPort: the
  // caller asks again when the server could not listen there (another process
  // took the port meanwhile), and gives up on an error.
  qv::Result<std::string> NextListenAddress();
  // Once the server listens, given the port gRPC reports: Linux shares the
  // socket with the group PLUGIN_UNIX_SOCKET_GROUP names, when it is set.
  qv::Status Listening(int selected_port);
  // The network ("unix", "tcp") and address the handshake line names.
  std::string Network() const;
  std::string Address() const;

 private:
  std::string dir_;
  std::string socket_;
  // Windows: PLUGIN_MIN_PORT..PLUGIN_MAX_PORT, the next to try, the one taken.
  [[maybe_unused]] int min_port_ = 0;
  [[maybe_unused]] int max_port_ = 0;
  [[maybe_unused]] int next_port_ = 0;
  [[maybe_unused]] int port_ = 0;
  int tries_ = 0;
};

// A broken connection is an error of the write, not a signal. Call before any
// thread starts.
void IgnoreBrokenPipes();

// Calls stop when the system asks the process to end: SIGTERM on Linux; the
// console's Break, Close, Logoff and Shutdown events on Windows. Calls
// interrupt (when given) when the terminal's Ctrl-C reaches the process, which
// it shares with Terraform: SIGINT on Linux, the console's Ctrl-C event on
// Windows; the process goes on. Each may be called more than once. Make it
// before gRPC starts its threads (on Linux they inherit the blocked signals,
// so only the watch receives them).
class TerminationWatch {
 public:
  explicit TerminationWatch(std::function<void()> stop, std::function<void()> interrupt = {});
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

 private:
  std::function<void()> stop_;
  std::function<void()> interrupt_;
  std::thread waiter_;
};

// Writes line to standard output in one piece, then points standard output at
// standard error, so nothing else reaches the reader of the handshake. An error
// when the line could not be written whole: nobody can reach the server then.
qv::Status WriteHandshake(const std::string& line);

}  // namespace framework::platform
