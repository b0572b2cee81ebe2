#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <mutex>

#include "framework/platform.h"

namespace framework::platform {

namespace {

// The console control handler is a plain function: it reaches the watch's
// stop through this.
std::mutex stop_mu;
std::function<void()>* stop_call = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT) return TRUE;  // Terraform cancels through Stop
  std::lock_guard<std::mutex> lock(stop_mu);
  if (stop_call != nullptr) (*stop_call)();
  return TRUE;
}

}  // namespace

Endpoint::~Endpoint() = default;

qv::Status Endpoint::Create() { return qv::Status::OK(); }

std::string Endpoint::ListenAddress() const { return "127.0.0.1:0"; }

qv::Status Endpoint::Listening(int selected_port) {
  if (selected_port <= 0) return qv::Status::Error("no port to listen on at 127.0.0.1");
  port_ = selected_port;
  return qv::Status::OK();
}

std::string Endpoint::Network() const { return "tcp"; }
std::string Endpoint::Address() const { return "127.0.0.1:" + std::to_string(port_); }

void IgnoreInterrupts() { SetConsoleCtrlHandler(nullptr, TRUE); }

TerminationWatch::TerminationWatch(std::function<void()> stop) : stop_(std::move(stop)) {
  std::lock_guard<std::mutex> lock(stop_mu);
  stop_call = &stop_;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

TerminationWatch::~TerminationWatch() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  std::lock_guard<std::mutex> lock(stop_mu);
  stop_call = nullptr;
}

void WriteHandshake(const std::string& line) {
  // Binary mode: the line goes out as it is, without a carriage return.
  _setmode(1, _O_BINARY);
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    int n = _write(1, p, static_cast<unsigned>(left));
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  std::fflush(stdout);
  _dup2(2, 1);
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
}

}  // namespace framework::platform
