#include "api/transport.h"

#include <openssl/err.h>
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
#include "api/tls_context.h"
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
// How long the handshake that asks whether a service speaks TLS may take.
constexpr std::chrono::seconds kProbeLimit{2};
constexpr int kKeepAliveSeconds = 30;
// The longest single wait in Await before it looks at the interruption and the clock again; a
// larger value makes both react later.
constexpr std::chrono::milliseconds kPoll{50};
// Given to the parser in Talk, so a reply whose header exceeds 65536 bytes ends as a read error.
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

// The brackets keep the colons of an IPv6 address apart from the one before the port: "::1" and
// 443 give "[::1]:443".
std::string JoinHostPort(const std::string& host, uint16_t port) {
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Expects the host without brackets, as SplitURL leaves it; "[::1]" would not parse and would pass
// for a name.
bool IsIPLiteral(const std::string& host) {
  beast::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

enum class Cut { kNone, kInterrupted, kTimedOut };

// The result of one Await. When cut is set, ec usually holds just the abort that the cut caused,
// so cut must be looked at first.
struct Step {
  beast::error_code ec;
  Cut cut = Cut::kNone;
  bool failed() const { return cut != Cut::kNone || ec; }
};

// One exchange: a private event loop driven by the calling thread, so that
// every wait can be cut short by the interruption or a time limit.
class Exchange {
 public:
  // Keeps a reference, so the request must outlive the exchange.
  explicit Exchange(const Request& req) : req_(req) {}

  Outcome Run();

 private:
  bool Interrupted() const { return req_.interrupted != nullptr && req_.interrupted->load(); }
  // Whether the interruption cuts the exchange now: at once before the request
  // began to go out, past its grace after.
  bool CutNow() {
    if (!Interrupted()) return false;
    if (!writing_ || req_.interrupt_grace.count() <= 0) return true;
    if (!interrupted_at_) interrupted_at_ = Clock::now();
    return Clock::now() - *interrupted_at_ >= req_.interrupt_grace;
  }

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
      if (CutNow()) {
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
  // Picks the error text by cause: the interruption first, then the time limit with its own
  // wording, and the system's message after "what" for anything else.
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
  // Whether the service at the target's address answers a TLS handshake.
  bool SpeaksTLS(const Target& t);
  http::request<http::string_body> Message(const Target& t, const std::optional<Proxy>& proxy,
                                           bool absolute) const;
  template <class Stream>
  Outcome Talk(Stream& stream, http::request<http::string_body>& msg);

  const Request& req_;
  asio::io_context ioc_{1};
  tcp::socket sock_{ioc_};
  bool writing_ = false;  // the request has begun to go out
  std::optional<Clock::time_point> interrupted_at_;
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
  // As Go's connections: a TLS handshake's last flight and the request after it
  // are small writes, which Nagle's rule would hold for the peer's delayed ACK.
  beast::error_code ignored;
  sock_.set_option(tcp::no_delay(true), ignored);
  return std::nullopt;
}

// Asks an http proxy for a tunnel to the target (CONNECT).
std::optional<Outcome> Exchange::Tunnel(const Target& t, const Proxy& proxy,
                                        Clock::time_point limit) {
  // Built from host and port rather than the authority, because CONNECT needs the port even when
  // the URL leaves it out: "example.com:443".
  const std::string addr = JoinHostPort(t.host, t.port);
  http::request<http::empty_body> connect{http::verb::connect, addr, 11};
  connect.set(http::field::host, addr);
  if (!proxy.authorization.empty()) {
    connect.set(http::field::proxy_authorization, proxy.authorization);
  }
  Step step =
      Await([&](auto handler) { http::async_write(sock_, connect, std::move(handler)); }, limit);
  if (step.failed()) return Fail(step, "proxyconnect tcp", "proxyconnect tcp: i/o timeout");
  // Discarded on return along with any bytes read past the header; a TLS server sends nothing
  // before the client's hello, so none are expected.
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

bool Exchange::SpeaksTLS(const Target& t) {
  Exchange probe(req_);
  const Clock::time_point limit = std::min(Clock::now() + kProbeLimit, req_.deadline);
  if (probe.Dial(t.host, t.port, limit).has_value()) return false;
  ssl::stream<tcp::socket&> stream(probe.sock_, *ProbeContext());
  if (!IsIPLiteral(t.host)) SSL_set_tlsext_host_name(stream.native_handle(), t.host.c_str());
  Step step = probe.Await(
      [&](auto handler) { stream.async_handshake(ssl::stream_base::client, std::move(handler)); },
      limit);
  return !step.failed();
}

// A handshake that failed in a way trying again meets again: the peer's bytes
// were no TLS, or it refused the versions or suites offered. Other alerts (a
// balancer's internal_error while it restarts, a bad record) are retried, as a
// broken connection or a time-out is.
bool ProtocolFailure(const beast::error_code& ec) {
  if (ec.category() != asio::error::get_ssl_category() || ec == ssl::error::stream_truncated ||
      ERR_GET_LIB(static_cast<unsigned long>(ec.value())) != ERR_LIB_SSL)
    return false;
  switch (ERR_GET_REASON(static_cast<unsigned long>(ec.value()))) {
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_UNKNOWN_PROTOCOL:
    case SSL_R_HTTP_REQUEST:
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
    case SSL_R_TLSV1_ALERT_INSUFFICIENT_SECURITY:
      return true;
    default:
      return false;
  }
}

// What to check after such a failure.
std::string ProtocolAdvice(const beast::error_code& ec, const std::string& address) {
  switch (ERR_GET_REASON(static_cast<unsigned long>(ec.value()))) {
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_UNKNOWN_PROTOCOL:
    case SSL_R_HTTP_REQUEST:
      return "the service at " + address +
             " does not speak TLS: check the API URL (an http:// service is not reached with "
             "https://) and its port";
    default:
      return "the service at " + address +
             " refused the TLS handshake: check the API URL's host and port, and that the "
             "service takes TLS 1.2 or later";
  }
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
  writing_ = true;
  Step step =
      Await([&](auto handler) { http::async_write(stream, msg, std::move(handler)); }, limit);
  if (step.failed()) return Sent(Fail(step, "write", timeout));

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(kBodyLimit);
  parser.header_limit(kHeaderLimit);
  // The head first: this Beast can lose the body limit's error of a Content-Length
  // when body bytes come in the head's read, so the length is checked here.
  step = Await(
      [&](auto handler) { http::async_read_header(stream, buffer, parser, std::move(handler)); },
      limit);
  if (!step.failed() && parser.content_length().value_or(0) > kBodyLimit) {
    step.ec = http::error::body_limit;
  }
  if (!step.failed() && !parser.is_done()) {
    step = Await(
        [&](auto handler) { http::async_read(stream, buffer, parser, std::move(handler)); }, limit);
  }
  if (step.cut != Cut::kNone) return Sent(Fail(step, "", timeout));
  // A TLS peer that closes without close_notify after a complete reply is no fault.
  if (step.ec == ssl::error::stream_truncated && parser.is_done()) step.ec = {};
  if (step.ec == http::error::body_limit) {
    const auto length = parser.content_length();
    Outcome out = Sent(Fail(qv::Sprintf(
        "the reply's body is larger than the %d MiB this client reads%s: not read",
        static_cast<int64_t>(kBodyLimit >> 20),
        length ? qv::Sprintf(" (Content-Length %d)", static_cast<int64_t>(*length)) : "")));
    out.final = true;
    return out;
  }
  if (step.ec && !parser.is_header_done()) {
    Outcome out = Sent(Fail(step, "read", timeout));
    out.nothing_read = !parser.got_some();
    return out;
  }
  Outcome out;
  Response r;
  r.status = parser.get().result_int();
  r.body = std::move(parser.get().body());
  r.date = std::string(parser.get()[http::field::date]);
  r.location = std::string(parser.get()[http::field::location]);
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
    Outcome out = Talk(sock_, msg);
    // Dropped unanswered before a byte came back: a TLS service does so with a
    // plain request, which it never took.
    if (out.nothing_read && !out.interrupted && !proxy->has_value() && !Interrupted() &&
        SpeaksTLS(t)) {
      out.error += qv::Sprintf(
          "; the service at %s speaks TLS: the API URL must begin with https://, not http://",
          JoinHostPort(t.host, t.port));
      out.sent = false;
      out.final = true;
    }
    return out;
  }
  if (proxy->has_value()) {
    failed = Tunnel(t, **proxy, connect_limit);
    if (failed.has_value()) return *failed;
  }
  ClientContext ctx = ContextFor(req_.ca_cert, req_.tls_config);
  if (ctx.context == nullptr) {
    Outcome out = Fail(ctx.error);
    out.final = ctx.final;
    return out;
  }
  ssl::stream<tcp::socket&> stream(sock_, *ctx.context);
  SSL* native = stream.native_handle();
  if (!IsIPLiteral(t.host)) SSL_set_tlsext_host_name(native, t.host.c_str());
  if (IsIPLiteral(t.host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(native), t.host.c_str());
  } else {
    SSL_set1_host(native, t.host.c_str());
  }
  const std::string peer = JoinHostPort(t.host, t.port);
  OfferSession(ctx, peer, native);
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
    if (step.cut == Cut::kNone && ProtocolFailure(step.ec)) {
      Outcome out = Fail(qv::Sprintf("tls handshake: %s; %s", step.ec.message(),
                                     ProtocolAdvice(step.ec, JoinHostPort(t.host, t.port))));
      out.final = true;
      return out;
    }
    return Fail(step, "tls handshake", "TLS handshake timeout");
  }
  http::request<http::string_body> msg = Message(t, *proxy, false);
  Outcome out = Talk(stream, msg);
  if (out.reply.has_value()) KeepSession(ctx, peer, native);
  return out;
}

}  // namespace

Outcome Send(const Request& req) {
  // Whoever serves calls on this thread lets another take them meanwhile.
  qv::AboutToWait();
  return Exchange(req).Run();
}

}  // namespace api::transport
