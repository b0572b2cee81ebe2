// Test helpers for the API client: scripted HTTP(S) servers on 127.0.0.1, a
// raw one-request server that keeps the header lines as sent, a capturing
// logger, a recording clock, and a test-made CA with a server certificate.
#pragma once

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/main.h"

namespace api::testing {

struct SeenRequest {
  std::string method;
  std::string target;
  std::string body;
  int remote_port = 0;
};

// An httplib server (plain or TLS) answering every request with a scripted handler.
class ScriptedServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit ScriptedServer(Handler handler, std::unique_ptr<httplib::Server> server = nullptr)
      : server_(server ? std::move(server) : std::make_unique<httplib::Server>()),
        handler_(std::move(handler)) {
    auto route = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        seen_.push_back({req.method, req.target, req.body, req.remote_port});
      }
      handler_(req, res);
    };
    server_->Get(".*", route);
    server_->Post(".*", route);
    server_->Put(".*", route);
    server_->Delete(".*", route);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ScriptedServer() {
    server_->stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string URL(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }
  std::vector<SeenRequest> seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  Handler handler_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<SeenRequest> seen_;
};

// A socket bound to a free port on 127.0.0.1 and listening; the port is
// written to *port.
inline int ListenOnLoopback(int backlog, int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd, backlog);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// Reads a request from fd up to the end of its head ("\r\n\r\n"): all that was
// read (perhaps some of the body too), and in *lines the head's lines, request
// line first; *lines stays empty when the head never ended.
inline std::string ReadRequestHead(int fd, std::vector<std::string>* lines) {
  std::string in;
  char buf[4096];
  while (in.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  size_t end = in.find("\r\n\r\n");
  if (end == std::string::npos) return in;
  std::istringstream head(in.substr(0, end));
  for (std::string line; std::getline(head, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(line);
  }
  return in;
}

// Accepts one connection, keeps the request head as sent (request line and the
// header lines in order), answers with a fixed reply and closes.
class RawServer {
 public:
  explicit RawServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = ListenOnLoopback(4, &port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Waits for the request; the lines of its head, request line first.
  std::vector<std::string> head() {
    if (thread_.joinable()) thread_.join();
    return head_;
  }

 private:
  void Serve() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    const std::string in = ReadRequestHead(c, &head_);
    char buf[4096];
    // Drain a declared body before answering.
    for (const std::string& line : head_) {
      if (line.rfind("Content-Length: ", 0) == 0) {
        size_t want = std::stoul(line.substr(16));
        size_t have = in.size() - in.find("\r\n\r\n") - 4;
        while (have < want) {
          ssize_t n = ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          have += static_cast<size_t>(n);
        }
      }
    }
    ssize_t unused = ::write(c, reply_.data(), reply_.size());
    (void)unused;
    ::close(c);
  }

  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::string> head_;
};

// A port on 127.0.0.1 with nothing listening.
inline int RefusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class CaptureLogger : public Logger {
 public:
  void Printf(const std::string& line) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  std::string all() {
    std::string out;
    for (const std::string& l : lines()) out += l;
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Records every wait instead of sleeping; draws a fixed jitter.
struct RecordingClock {
  std::mutex mu;
  std::vector<std::chrono::nanoseconds> waits;
  double r = 0.0;

  Clock AsClock() {
    return Clock{[this](std::chrono::nanoseconds d) {
                   std::lock_guard<std::mutex> lock(mu);
                   waits.push_back(d);
                 },
                 [this] { return r; }};
  }
  std::vector<int64_t> Seconds() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<int64_t> out;
    for (auto w : waits) out.push_back(std::chrono::duration_cast<std::chrono::seconds>(w).count());
    return out;
  }
};

// A CA and a server certificate for 127.0.0.1, made with the openssl command in
// a fresh temporary directory.
struct TestPKI {
  std::filesystem::path dir;
  std::string ca_pem;
  std::string other_ca_pem;  // a CA that signed nothing here
  std::string server_cert;   // path
  std::string server_key;    // path
  bool ok = false;

  TestPKI() {
    char tmpl[] = "/tmp/qv-api-pki-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return;
    dir = tmpl;
    std::string d = dir.string();
    std::string q = " 2>/dev/null";
    std::string script =
        "cd " + d + " && " +
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj /CN=qv-test-ca" +
        q + " && " +
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 "
        "-subj /CN=qv-other-ca" +
        q + " && " +
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
        "-subj /CN=127.0.0.1" +
        q + " && " +
        "printf 'subjectAltName=IP:127.0.0.1,DNS:api.qv-test.invalid\\n' > ext.cnf && " +
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out server.pem -days 2 -extfile ext.cnf" +
        q;
    if (std::system(script.c_str()) != 0) return;
    ca_pem = Read(dir / "ca.pem");
    other_ca_pem = Read(dir / "other.pem");
    server_cert = (dir / "server.pem").string();
    server_key = (dir / "server.key").string();
    ok = !ca_pem.empty() && !other_ca_pem.empty();
  }
  ~TestPKI() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }

  static std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

// A suite whose tests share one TestPKI, made before the first and removed after the last.
class WithTestPKI : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pki_ = new TestPKI(); }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }
  static inline TestPKI* pki_ = nullptr;
};

}  // namespace api::testing
