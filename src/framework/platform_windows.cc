#include <fcntl.h>
#include <io.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// windows.h after winsock2.h, which it would otherwise replace by the old winsock.h.
#include <windows.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "framework/platform.h"

namespace framework::platform {

namespace {

// The console control handler is a plain function: it reaches the watch's
// stop through this.
std::mutex stop_mu;
std::function<void()>* stop_call = nullptr;
std::function<void()>* interrupt_call = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  std::lock_guard<std::mutex> lock(stop_mu);
  // Ctrl-C: Terraform cancels through Stop, when it sends one; the process goes on.
  std::function<void()>* call = event == CTRL_C_EVENT ? interrupt_call : stop_call;
  if (call != nullptr && *call) (*call)();
  return TRUE;
}

// A port number from the environment, 0 when the variable is unset.
qv::Result<int> PortFromEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return 0;
  int port = -1;
  auto [end, ec] = std::from_chars(v, v + std::strlen(v), port);
  if (ec != std::errc() || *end != '\0' || port < 0 || port > 65535) {
    return qv::Status::Error(std::string(name) + " is not a port number: " + v);
  }
  return port;
}

// True when nothing else listens on 127.0.0.1:port.
bool PortFree(int port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  closesocket(s);
  return ok;
}

}  // namespace

Endpoint::~Endpoint() {
  if (max_port_ > 0) WSACleanup();
}

// Nothing to remove: TCP leaves no file behind.
void Endpoint::Remove() {}

// As the plugin servers of Terraform's own SDK do: the first free port from
// PLUGIN_MIN_PORT to PLUGIN_MAX_PORT; with no minimum, whatever port the
// system picks.
qv::Status Endpoint::Create() {
  qv::Result<int> min = PortFromEnv("PLUGIN_MIN_PORT");
  if (!min.ok()) return min.status();
  qv::Result<int> max = PortFromEnv("PLUGIN_MAX_PORT");
  if (!max.ok()) return max.status();
  if (*min > *max) {
    return qv::Status::Error("PLUGIN_MIN_PORT " + std::to_string(*min) +
                             " is greater than PLUGIN_MAX_PORT " + std::to_string(*max));
  }
  if (*min == 0) return qv::Status::OK();  // port 0: the system picks one
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return qv::Status::Error("cannot start Winsock");
  min_port_ = next_port_ = *min;
  max_port_ = *max;
  return qv::Status::OK();
}

qv::Result<std::string> Endpoint::NextListenAddress() {
  if (max_port_ == 0) {
    if (tries_++ > 0) return qv::Status::Error("cannot listen on 127.0.0.1");
    return std::string("127.0.0.1:0");
  }
  while (next_port_ <= max_port_) {
    int port = next_port_++;
    if (PortFree(port)) return "127.0.0.1:" + std::to_string(port);
  }
  return qv::Status::Error("no free port at 127.0.0.1 from PLUGIN_MIN_PORT " +
                           std::to_string(min_port_) + " to PLUGIN_MAX_PORT " +
                           std::to_string(max_port_));
}

qv::Status Endpoint::Listening(int selected_port) {
  if (selected_port <= 0) return qv::Status::Error("no port to listen on at 127.0.0.1");
  port_ = selected_port;
  return qv::Status::OK();
}

std::string Endpoint::Network() const { return "tcp"; }
std::string Endpoint::Address() const { return "127.0.0.1:" + std::to_string(port_); }

// Windows has no SIGPIPE: a broken connection is an error of the write already.
void IgnoreBrokenPipes() {}

TerminationWatch::TerminationWatch(std::function<void()> stop, std::function<void()> interrupt)
    : stop_(std::move(stop)), interrupt_(std::move(interrupt)) {
  std::lock_guard<std::mutex> lock(stop_mu);
  stop_call = &stop_;
  interrupt_call = &interrupt_;
  // Ctrl-C reaches the handler (a process may have been started ignoring it).
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

TerminationWatch::~TerminationWatch() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  std::lock_guard<std::mutex> lock(stop_mu);
  stop_call = nullptr;
  interrupt_call = nullptr;
}

qv::Status WriteHandshake(const std::string& line) {
  // Binary mode: the line goes out as it is, without a carriage return.
  _setmode(1, _O_BINARY);
  const char* p = line.data();
  size_t left = line.size();
  qv::Status st = qv::Status::OK();
  while (left > 0) {
    int n = _write(1, p, static_cast<unsigned>(left));
    if (n <= 0) {
      st = qv::Status::Error(std::string("cannot write the handshake to standard output: ") +
                             (n < 0 ? std::strerror(errno) : "nothing written") +
                             " (Windows error " + std::to_string(GetLastError()) + ")");
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  std::fflush(stdout);
  _dup2(2, 1);
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
  return st;
}

}  // namespace framework::platform
