#include "api/transport.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <charconv>
#include <limits>

#include "api/platform.h"
#include "api/resolver.h"
#include "api/trust_store.h"
#include "api/url.h"
#include "base/format.h"
#include "base/wait_notice.h"

namespace api::transport {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kConnectLimit{30};
constexpr std::chrono::seconds kHandshakeLimit{10};
constexpr int kKeepAliveSeconds = 30;
constexpr std::chrono::milliseconds kPoll{50};
constexpr uint32_t kHeaderLimit = 64 * 1024;

// Beast of this Boost takes its own string_view.
boost::beast::string_view View(std::string_view s) { return {s.data(), s.size()}; }

// The parts of an absolute URL a request needs, in their wire form.
struct Target {
  std::string scheme;
  std::string userinfo;   // escaped, as written
  std::string authority;  // host[:port] as written, for Host and CONNECT
  std::string host;       // without brackets
  uint16_t port = 0;
  std::string path_query;  // origin form, "/" at least
};

qv::Result<Target> TargetOf(const qv::URL& url) {
  if (!url.has_authority) return qv::Status::Error("not an absolute URL");
  Target t;
  t.scheme = url.scheme;
  t.userinfo = WireEscape(url.user);
  t.authority = WireEscape(url.host_port);
  // "host:" means the default port.
  if (url.port.empty() && !t.authority.empty() && t.authority.back() == ':') t.authority.pop_back();
  t.host = WireEscape(url.host);
  if (t.host.empty()) return qv::Status::Error("no host in request URL");
  t.port = t.scheme == "https" ? 443 : 80;
  if (!url.port.empty()) {
    const std::string& p = url.port;
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
    if (ec != std::errc() || v == 0 || v > 65535) return qv::Errorf("invalid port %q", p);
    t.port = static_cast<uint16_t>(v);
  }
  t.path_query = WireEscape(url.path);
  if (url.has_query) t.path_query += "?" + WireEscape(url.raw_query);
  if (t.path_query.empty() || t.path_query[0] == '?') t.path_query.insert(0, "/");
  return t;
}

std::string JoinHostPort(const std::string& host, uint16_t port) {
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool IsIPLiteral(const std::string& host) {
  beast::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

enum class Cut { kNone, kInterrupted, kTimedOut };

struct Step {
  beast::error_code ec;
  Cut cut = Cut::kNone;
  bool failed() const { return cut != Cut::kNone || ec; }
};

// One exchange: a private event loop driven by the calling thread, so that
// every wait can be cut short by the interruption or a time limit.
class Exchange {
 public:
  explicit Exchange(const Request& req) : req_(req) {}

  Outcome Run();

 private:
  bool Interrupted() const { return req_.interrupted != nullptr && req_.interrupted->load(); }

  // Starts an asynchronous operation and runs the loop until it completes.
  // At the interruption or at limit the socket is closed, which ends the
  // operation at once.
  template <class Start>
  Step Await(Start&& start, Clock::time_point limit) {
    Step step;
    bool done = false;
    ioc_.restart();
    start([&](beast::error_code ec, auto&&...) {
      step.ec = ec;
      done = true;
    });
    // done is set by the completion handler that run_one_for runs.
    while (!done) {  // NOLINT(bugprone-infinite-loop)
      ioc_.run_one_for(kPoll);
      if (done || step.cut != Cut::kNone) continue;
      if (Interrupted()) {
        step.cut = Cut::kInterrupted;
      } else if (Clock::now() >= limit) {
        step.cut = Cut::kTimedOut;
      }
      if (step.cut != Cut::kNone) {
        beast::error_code ignored;
        sock_.cancel(ignored);
        sock_.close(ignored);
      }
    }
    return step;
  }

  Outcome Fail(std::string cause) {
    Outcome out;
    out.error = std::move(cause);
    return out;
  }
  Outcome Fail(const Step& step, std::string_view what, std::string_view timeout_text) {
    if (step.cut == Cut::kInterrupted) return Interruption();
    if (step.cut == Cut::kTimedOut) return Fail(std::string(timeout_text));
    return Fail(qv::Sprintf("%s: %s", what, step.ec.message()));
  }
  static Outcome Sent(Outcome out) {
    out.sent = true;
    return out;
  }
  Outcome Interruption() {
    Outcome out;
    out.error = "interrupted";
    out.interrupted = true;
    return out;
  }

  std::optional<Outcome> Dial(const std::string& host, uint16_t port, Clock::time_point limit);
  std::optional<Outcome> Tunnel(const Target& t, const Proxy& proxy, Clock::time_point limit);
  std::optional<Outcome> SetUpTLS(ssl::context& ctx, const Target& t);
  http::request<http::string_body> Message(const Target& t, const std::optional<Proxy>& proxy,
                                           bool absolute) const;
  template <class Stream>
  Outcome Talk(Stream& stream, http::request<http::string_body>& msg);

  const Request& req_;
  asio::io_context ioc_{1};
  tcp::socket sock_{ioc_};
};

std::optional<Outcome> Exchange::Dial(const std::string& host, uint16_t port,
                                      Clock::time_point limit) {
  const std::string addr = JoinHostPort(host, port);
  qv::Result<std::vector<Address>> found = Resolve(host, limit, req_.interrupted);
  if (!found.ok()) {
    if (Interrupted()) return Interruption();
    return Fail("dial tcp: " + found.status().message());
  }
  std::vector<tcp::endpoint> endpoints;
  for (const Address& a : *found) {
    beast::error_code ec;
    asio::ip::address ip = asio::ip::make_address(a.text, ec);
    if (!ec) endpoints.emplace_back(ip, port);
  }
  Step step = Await(
      [&](auto handler) { asio::async_connect(sock_, endpoints, std::move(handler)); }, limit);
  if (step.failed()) return Fail(step, "dial tcp " + addr, "dial tcp " + addr + ": i/o timeout");
  platform::SetKeepAlive(sock_.native_handle(), kKeepAliveSeconds);
  return std::nullopt;
}

// Asks an http proxy for a tunnel to the target (CONNECT).
std::optional<Outcome> Exchange::Tunnel(const Target& t, const Proxy& proxy,
                                        Clock::time_point limit) {
  const std::string addr = JoinHostPort(t.host, t.port);
  http::request<http::empty_body> connect{http::verb::connect, addr, 11};
  connect.set(http::field::host, addr);
  if (!proxy.authorization.empty()) {
    connect.set(http::field::proxy_authorization, proxy.authorization);
  }
  Step step =
      Await([&](auto handler) { http::async_write(sock_, connect, std::move(handler)); }, limit);
  if (step.failed()) return Fail(step, "proxyconnect tcp", "proxyconnect tcp: i/o timeout");
  beast::flat_buffer buffer;
  http::response_parser<http::empty_body> reply;
  reply.skip(true);  // a reply to CONNECT has no body
  step = Await(
      [&](auto handler) { http::async_read_header(sock_, buffer, reply, std::move(handler)); },
      limit);
  if (step.failed()) return Fail(step, "proxyconnect tcp", "proxyconnect tcp: i/o timeout");
  if (reply.get().result_int() != 200) {
    return Fail(qv::Sprintf("proxyconnect %s: %d %s", addr,
                            static_cast<int64_t>(reply.get().result_int()),
                            std::string(reply.get().reason())));
  }
  return std::nullopt;
}

std::optional<Outcome> Exchange::SetUpTLS(ssl::context& ctx, const Target& t) {
  SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION);
  beast::error_code ec;
  bool verify = true;
  qv::Status roots = qv::Status::OK();
  auto trust = [&](const std::string& pem) {
    ctx.add_certificate_authority(asio::buffer(pem), ec);
  };
  if (req_.tls_config != nullptr) {
    const TLSConfig& tls = *req_.tls_config;
    if (!tls.ca_pem.empty()) {
      trust(tls.ca_pem);
    } else {
      roots = AddSystemRoots(ctx.native_handle());
    }
    if (!ec && !tls.client_cert_pem.empty()) {
      ctx.use_certificate_chain(asio::buffer(tls.client_cert_pem), ec);
    }
    if (!ec && !tls.client_key_pem.empty()) {
      ctx.use_private_key(asio::buffer(tls.client_key_pem), ssl::context::pem, ec);
    }
    verify = !tls.insecure_skip_verify;
  } else if (req_.ca_cert != nullptr) {
    trust(req_.ca_cert->pem);
  } else {
    roots = AddSystemRoots(ctx.native_handle());
  }
  if (ec) return Fail("tls: loading certificates: " + ec.message());
  // With no root at all, every certificate would fail as an unknown issuer's.
  if (verify && !roots.ok()) {
    Outcome out = Fail(roots.message());
    out.final = true;
    return out;
  }
  ctx.set_verify_mode(verify ? ssl::verify_peer : ssl::verify_none);
  return std::nullopt;
}

http::request<http::string_body> Exchange::Message(const Target& t,
                                                   const std::optional<Proxy>& proxy,
                                                   bool absolute) const {
  http::request<http::string_body> msg;
  msg.version(11);
  msg.method_string(View(req_.method));
  msg.target(absolute ? t.scheme + "://" + t.authority + t.path_query : t.path_query);
  msg.set(http::field::host, t.authority);
  if (!t.userinfo.empty())
    msg.set(http::field::authorization, BasicAuthorization(qv::Unescape(t.userinfo)));
  if (absolute && proxy.has_value() && !proxy->authorization.empty()) {
    msg.set(http::field::proxy_authorization, proxy->authorization);
  }
  if (req_.headers != nullptr) {
    for (const std::string& line : *req_.headers) {
      size_t colon = line.find(':');
      std::string_view value = std::string_view(line).substr(colon + 1);
      if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
      msg.insert(View(std::string_view(line).substr(0, colon)), View(value));
    }
  }
  if (!req_.body.empty() || req_.method == "POST" || req_.method == "PUT") {
    msg.set(http::field::content_length, std::to_string(req_.body.size()));
    msg.body() = std::string(req_.body);
  }
  return msg;
}

template <class Stream>
Outcome Exchange::Talk(Stream& stream, http::request<http::string_body>& msg) {
  const Clock::time_point limit = req_.deadline;
  const char* timeout = "request time limit reached";
  Step step =
      Await([&](auto handler) { http::async_write(stream, msg, std::move(handler)); }, limit);
  if (step.failed()) return Sent(Fail(step, "write", timeout));

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  parser.header_limit(kHeaderLimit);
  step = Await([&](auto handler) { http::async_read(stream, buffer, parser, std::move(handler)); },
               limit);
  if (step.cut != Cut::kNone) return Sent(Fail(step, "", timeout));
  // A TLS peer that closes without close_notify after a complete reply is no fault.
  if (step.ec == ssl::error::stream_truncated && parser.is_done()) step.ec = {};
  if (step.ec && !parser.is_header_done()) return Sent(Fail(step, "read", timeout));
  Outcome out;
  Response r;
  r.status = parser.get().result_int();
  r.body = std::move(parser.get().body());
  r.date = std::string(parser.get()[http::field::date]);
  if (step.ec) r.read_error = step.ec.message();
  out.reply = std::move(r);
  return out;
}

Outcome Exchange::Run() {
  if (Interrupted()) return Interruption();
  qv::Result<Target> parsed = TargetOf(req_.url);
  if (!parsed.ok()) return Fail(parsed.status().message());
  const Target& t = *parsed;
  const bool tls = t.scheme == "https";
  if (!tls && t.scheme != "http")
    return Fail(qv::Sprintf("unsupported protocol scheme %q", t.scheme));

  qv::Result<std::optional<Proxy>> proxy =
      ProxyFor(t.scheme, t.host, t.port, req_.getenv ? req_.getenv : ProcessEnvironment());
  if (!proxy.ok()) return Fail(proxy.status().message());

  const Clock::time_point connect_limit = std::min(Clock::now() + kConnectLimit, req_.deadline);
  std::optional<Outcome> failed = proxy->has_value()
                                      ? Dial((*proxy)->host, (*proxy)->port, connect_limit)
                                      : Dial(t.host, t.port, connect_limit);
  if (failed.has_value()) return *failed;

  if (!tls) {
    http::request<http::string_body> msg = Message(t, *proxy, proxy->has_value());
    return Talk(sock_, msg);
  }
  if (proxy->has_value()) {
    failed = Tunnel(t, **proxy, connect_limit);
    if (failed.has_value()) return *failed;
  }
  ssl::context ctx(ssl::context::tls_client);
  failed = SetUpTLS(ctx, t);
  if (failed.has_value()) return *failed;
  ssl::stream<tcp::socket&> stream(sock_, ctx);
  SSL* native = stream.native_handle();
  if (!IsIPLiteral(t.host)) SSL_set_tlsext_host_name(native, t.host.c_str());
  if (IsIPLiteral(t.host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(native), t.host.c_str());
  } else {
    SSL_set1_host(native, t.host.c_str());
  }
  const Clock::time_point handshake_limit = std::min(Clock::now() + kHandshakeLimit, req_.deadline);
  Step step = Await(
      [&](auto handler) { stream.async_handshake(ssl::stream_base::client, std::move(handler)); },
      handshake_limit);
  if (step.failed()) {
    long verify = SSL_get_verify_result(native);
    if (step.cut == Cut::kNone && verify != X509_V_OK) {
      Outcome out = Fail(qv::Sprintf("tls: failed to verify certificate: %s",
                                     X509_verify_cert_error_string(verify)));
      out.final = true;
      return out;
    }
    return Fail(step, "tls handshake", "TLS handshake timeout");
  }
  http::request<http::string_body> msg = Message(t, *proxy, false);
  return Talk(stream, msg);
}

}  // namespace

Outcome Send(const Request& req) {
  // Whoever serves calls on this thread lets another take them meanwhile.
  qv::AboutToWait();
  return Exchange(req).Run();
}

}  // namespace api::transport
