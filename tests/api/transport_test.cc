// The transport against loopback servers: proxies (a tiny one here, for
// CONNECT and for plain forwarding), the host name check, the time limits and
// the interruption.
#include "api/transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include "main_test_util.h"

namespace api::transport {
namespace {

using ::api::testing::ReadRequestHead;
using ::api::testing::ScriptedServer;
using ::api::testing::TestPKI;
using ::api::testing::WithTestPKI;
using ::testing::Contains;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// A listening socket on 127.0.0.1 that never accepts: connections complete
// in the kernel's backlog and then hear nothing.
class SilentServer {
 public:
  SilentServer() { fd_ = api::testing::ListenOnLoopback(8, &port_); }
  ~SilentServer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// An HTTP proxy on 127.0.0.1 that sends every host to 127.0.0.1 (same port),
// so that names which resolve nowhere still reach the loopback servers. It
// keeps the head of every request it was sent.
class TinyProxy {
 public:
  TinyProxy() {
    fd_ = api::testing::ListenOnLoopback(8, &port_);
    acceptor_ = std::thread([this] {
      for (;;) {
        // Blocks until a client connects; the shutdown in the destructor makes it fail, which ends
        // this thread.
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::lock_guard<std::mutex> lock(mu_);
        // Each connection gets its own thread, so an open tunnel doesn't hold up the next client.
        workers_.emplace_back([this, c] { Serve(c); });
      }
    });
  }
  ~TinyProxy() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // The acceptor must be joined first: after that nothing adds to workers_, so the loop can walk
    // it without the lock.
    acceptor_.join();
    for (auto& w : workers_) w.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::vector<std::string>> heads() {
    std::lock_guard<std::mutex> lock(mu_);
    return heads_;
  }

 private:
  // Returns a connected socket that the caller must close, or -1 when nothing accepts on the port.
  static int Dial(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // One write may take only part of the data, so this loops until all is sent; on an error it
  // gives up without reporting it.
  static void Write(int fd, const std::string& s) {
    for (size_t off = 0; off < s.size();) {
      ssize_t n = ::write(fd, s.data() + off, s.size() - off);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  // Takes what follows the last colon, so "api.qv-test.invalid:8443" gives 8443. The authority
  // must carry a port, as those in these tests do.
  static int PortOf(const std::string& authority) {
    return std::stoi(authority.substr(authority.rfind(':') + 1));
  }
  // Copies bytes both ways until one side closes.
  static void Splice(int a, int b) {
    char buf[16384];
    for (;;) {
      pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      // Ten seconds without traffic in either direction also end the tunnel, which keeps the join
      // in the destructor from waiting on it forever.
      if (::poll(fds, 2, 10000) <= 0) return;
      for (int i = 0; i < 2; ++i) {
        // Any event leads to a read, a hang-up included; the read then returns 0 or less and ends
        // the copying.
        if (fds[i].revents == 0) continue;
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) return;
        Write(fds[1 - i].fd, std::string(buf, static_cast<size_t>(n)));
      }
    }
  }

  // Handles one client from head to close: records the head, connects to the target's port on
  // loopback, then passes bytes both ways. It owns c and closes it on both ways out.
  void Serve(int c) {
    std::vector<std::string> head;
    const std::string in = ReadRequestHead(c, &head);
    if (head.empty()) {
      ::close(c);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Recorded before anything is sent on, so a test that has its reply will find the head in
      // heads().
      heads_.push_back(head);
    }
    std::istringstream first(head[0]);
    std::string method, target, version;
    first >> method >> target >> version;
    // Reading the head may have taken in bytes after it, such as the start of a body. They are
    // kept here and sent upstream before the copying starts, or they would be lost.
    std::string rest = in.substr(in.find("\r\n\r\n") + 4);
    int up = -1;
    if (method == "CONNECT") {
      up = Dial(PortOf(target));
      Write(c, up < 0 ? "HTTP/1.1 502 Bad Gateway\r\n\r\n"
                      : "HTTP/1.1 200 Connection established\r\n\r\n");
    } else {
      size_t authority = target.find("://") + 3;
      size_t path = target.find('/', authority);
      up = Dial(PortOf(target.substr(authority, path - authority)));
      std::string forwarded = method + " " + target.substr(path) + " " + version + "\r\n";
      // Starts at 1 because the request line was rebuilt above; the headers pass through
      // unchanged.
      for (size_t i = 1; i < head.size(); ++i) forwarded += head[i] + "\r\n";
      if (up >= 0) Write(up, forwarded + "\r\n");
    }
    if (up >= 0) {
      Write(up, rest);
      Splice(c, up);
      ::close(up);
    }
    ::close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<std::vector<std::string>> heads_;
};

// The returned function holds its own copy of the map, so it stays valid after the argument is
// gone.
Getenv EnvOf(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Requests keep a pointer to this vector, so it has to outlive them all; at namespace scope it
// does.
const std::vector<std::string> kHeaders = {"Accept: application/json"};

// With the default env no variable is set, so the request goes direct whatever the machine's own
// settings are. The URL must parse, since the result is dereferenced unchecked.
Request Get(const std::string& url, Getenv env = EnvOf({})) {
  Request r;
  r.method = "GET";
  r.url = *qv::ParseURL(url, qv::URLStrictness::kRequest);
  r.headers = &kHeaders;
  r.getenv = std::move(env);
  return r;
}

class ProxiedTest : public WithTestPKI {};

TEST_F(ProxiedTest, HttpGoesAsAnAbsoluteURIWithTheProxyCredentials) {
  ScriptedServer server([](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"via\":1}", "application/json");
  });
  TinyProxy proxy;
  // Names under .invalid are reserved and never resolve in public DNS, so a reply shows that the
  // name was left to the proxy.
  const std::string authority = "api.qv-test.invalid:" + std::to_string(server.port());
  std::string url = "http://" + authority + "/v2/x?a=1";
  std::string proxy_url = "http://u:p%40w@" + proxy.URL().substr(7);
  Outcome got = Send(Get(url, EnvOf({{"HTTP_PROXY", proxy_url}, {"NO_PROXY", "other.invalid"}})));
  ASSERT_TRUE(got.reply.has_value()) << got.error;
  EXPECT_EQ(got.reply->status, 200);
  EXPECT_EQ(got.reply->body, "{\"via\":1}");
  ASSERT_EQ(proxy.heads().size(), 1u);
  EXPECT_THAT(
      proxy.heads()[0],
      ::testing::ElementsAre("GET " + url + " HTTP/1.1", "Host: " + authority,
                             "Proxy-Authorization: Basic dTpwQHc=", "Accept: application/json"));
  // The server sees only path and query, because the proxy cut the absolute form down.
  EXPECT_EQ(server.seen().at(0).target, "/v2/x?a=1");
}

TEST_F(ProxiedTest, HttpsTunnelsWithConnectAndChecksTheHostName) {
  ASSERT_TRUE(pki_->ok) << "openssl could not make the test certificates";
  ScriptedServer server(
      [](const httplib::Request&, httplib::Response& res) { res.set_content("{\"tls\":1}", "x"); },
      std::make_unique<httplib::SSLServer>(pki_->server_cert.c_str(), pki_->server_key.c_str()));
  TinyProxy proxy;
  const std::string port = std::to_string(server.port());
  auto ca = std::make_shared<CertPool>(CertPool{pki_->ca_pem});

  const std::string ok_url = "https://api.qv-test.invalid:" + port + "/v2/x";
  // HTTP_PROXY points at a port where no proxy is expected, so choosing it for an https URL would
  // make the request fail.
  Request ok =
      Get(ok_url, EnvOf({{"https_proxy", proxy.URL()}, {"HTTP_PROXY", "http://127.0.0.1:1"}}));
  ok.ca_cert = ca;
  Outcome got = Send(ok);
  ASSERT_TRUE(got.reply.has_value()) << got.error;
  EXPECT_EQ(got.reply->body, "{\"tls\":1}");
  // The proxy sees only the CONNECT head; the path and the Accept header travel inside the
  // encrypted tunnel.
  ASSERT_EQ(proxy.heads().size(), 1u);
  EXPECT_THAT(proxy.heads()[0],
              ::testing::ElementsAre("CONNECT api.qv-test.invalid:" + port + " HTTP/1.1",
                                     "Host: api.qv-test.invalid:" + port));

  // The certificate names api.qv-test.invalid and 127.0.0.1 only.
  const std::string wrong_url = "https://other.qv-test.invalid:" + port + "/v2/x";
  Request wrong = Get(wrong_url, EnvOf({{"HTTPS_PROXY", proxy.URL()}}));
  wrong.ca_cert = ca;
  got = Send(wrong);
  EXPECT_FALSE(got.reply.has_value());
  EXPECT_THAT(got.error, HasSubstr("certificate")) << got.error;
  // The second head shows that the tunnel was opened and that the refusal came from the
  // certificate check inside it.
  EXPECT_EQ(proxy.heads().size(), 2u);
}

// Each request makes its own connection and handshake; the handshake offers the
// session of the last exchange with that peer under the same trust setting, so
// the service need not send its certificate again. Another setting starts anew.
TEST_F(ProxiedTest, HandshakesResumeTheLastSessionWithTheSamePeerAndSetting) {
  ASSERT_TRUE(pki_->ok) << "openssl could not make the test certificates";
  std::mutex mu;
  std::vector<int> resumed;
  ScriptedServer server(
      [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mu);
        // Gives 1 when the handshake resumed an earlier session and 0 when it was a full one.
        resumed.push_back(SSL_session_reused(req.ssl));
        res.set_content("{}", "application/json");
      },
      std::make_unique<httplib::SSLServer>(pki_->server_cert.c_str(), pki_->server_key.c_str()));
  auto ca = std::make_shared<CertPool>(CertPool{pki_->ca_pem});
  // Holds the same PEM text as ca but is a separate object. The last request must still do a full
  // handshake, so equal content alone doesn't share a session.
  auto other = std::make_shared<CertPool>(CertPool{pki_->ca_pem});
  for (const auto& pool : {ca, ca, ca, other}) {
    Request r = Get(server.URL("https") + "/v2/x", EnvOf({}));
    r.ca_cert = pool;
    Outcome got = Send(r);
    ASSERT_TRUE(got.reply.has_value()) << got.error;
  }
  std::lock_guard<std::mutex> lock(mu);
  // The first request has no session to offer, the next two resume under the same pool, and the
  // fourth starts over with the other pool: 0, 1, 1, 0.
  EXPECT_EQ(resumed, (std::vector<int>{0, 1, 1, 0}));
}

TEST(TransportTest, TLSHandshakeGivesUpAfterTenSeconds) {
  // The TCP connection succeeds through the backlog, but no answer to the handshake ever comes, so
  // only the handshake limit can end the call.
  SilentServer silent;
  const auto start = Clock::now();
  Outcome got = Send(Get("https://127.0.0.1:" + std::to_string(silent.port()) + "/v2"));
  const auto took = Clock::now() - start;
  EXPECT_EQ(got.error, "TLS handshake timeout");
  // The lower bound shows that the call really waited, with 100 ms of tolerance; the upper one
  // leaves room for a slow machine.
  EXPECT_GE(took, std::chrono::milliseconds(9900));
  EXPECT_LT(took, std::chrono::seconds(13));
}

TEST(TransportTest, InterruptionAndDeadlineEndAWaitForTheReply) {
  SilentServer silent;
  const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/v2";

  std::atomic<bool> interrupted{false};
  Request r = Get(url);
  // The request holds only a pointer, so the flag must live until Send returns.
  r.interrupted = &interrupted;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    interrupted.store(true);
  });
  auto start = Clock::now();
  Outcome got = Send(r);
  // Joined before the checks, because a failed ASSERT or an early return with a joinable thread
  // would end the program.
  stopper.join();
  EXPECT_TRUE(got.interrupted);
  EXPECT_EQ(got.error, "interrupted");
  // The flag is set after about 200 ms, which leaves some 600 ms for the waiting call to notice
  // it.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(800));

  Request limited = Get(url);
  // The deadline is a point in time, not a duration, so it is already running before Send is
  // called.
  limited.deadline = Clock::now() + std::chrono::milliseconds(300);
  got = Send(limited);
  // Running out of time is reported apart from an interruption, through the error text alone.
  EXPECT_FALSE(got.interrupted);
  EXPECT_EQ(got.error, "request time limit reached");
}

TEST(TransportTest, NamesResolveThroughTheHostsFile) {
  ScriptedServer server([](const httplib::Request& req, httplib::Response& res) {
    // Echoes the Host header, so the reply shows that the name and port were sent as written in
    // the URL and not as the resolved address.
    res.set_content(req.get_header_value("Host"), "text/plain");
  });
  const std::string authority = "localhost:" + std::to_string(server.port());
  Outcome got = Send(Get("http://" + authority + "/v2"));
  ASSERT_TRUE(got.reply.has_value()) << got.error;
  EXPECT_EQ(got.reply->body, authority);
}

}  // namespace
}  // namespace api::transport
