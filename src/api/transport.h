// One HTTP/1.1 exchange on a connection of its own, over TCP or TLS, directly
// or through a proxy from the environment (see proxy.h), with names resolved
// through c-ares (see resolver.h).
//
// The request carries exactly the given header lines plus what HTTP/1.1
// needs: Host, Content-Length when there is a body (always for POST and PUT),
// Authorization from user info in the URL, Proxy-Authorization from user info
// in the proxy URL. No compression is asked for and redirects are not
// followed. Limits: 30 s to resolve and connect, 10 s for the TLS handshake,
// the caller's deadline for everything, kBodyLimit for a reply's body. TLS is
// 1.2 at least, the server's certificate is checked against the host name (or
// IP address) of the URL.
//
// Failures that trying again cannot mend are final (Outcome::final), with a
// cause that says what to check: a certificate that fails verification; a TLS
// handshake the server breaks off by the protocol (an https URL to a plain HTTP
// service reads "wrong version number"); a plain request that a TLS service
// drops unanswered (a short TLS handshake to the same address, made then, tells
// it; such a request was not taken, so it counts as unsent); a reply body over
// the limit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/main.h"
#include "api/proxy.h"
#include "base/url.h"

namespace api::transport {

struct Request {
  std::string_view method;
  qv::URL url;  // absolute http(s) URL, as the client read it; sent without its fragment
  std::string_view body;
  const std::vector<std::string>* headers = nullptr;  // "Name: value", in order
  std::shared_ptr<const CertPool> ca_cert;            // trusted roots, when tls_config is null
  std::shared_ptr<const TLSConfig> tls_config;        // wins over ca_cert
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  const std::atomic<bool>* interrupted = nullptr;  // cuts the exchange short within 50 ms
  // Once the request has begun to go out, the interruption cuts the exchange
  // only this long after it came (a POST the service may be acting on); before,
  // at once. Zero: at once throughout.
  std::chrono::nanoseconds interrupt_grace{0};
  Getenv getenv;  // empty: the process environment
};

// The most a reply's body may hold; a longer one is not read.
inline constexpr uint64_t kBodyLimit = 64ull * 1024 * 1024;

struct Response {
  long status = 0;
  std::string body;
  std::optional<std::string> read_error;  // the status came but the body broke off
  std::string date;                       // the Date header as sent; empty when absent
  std::string location;                   // the Location header; empty when absent
};

struct Outcome {
  std::optional<Response> reply;  // absent on a transport failure
  std::string error;              // the failure's cause, when there is no reply
  bool interrupted = false;       // the failure was the interruption
  // Some of the request went out (writing had begun): the service may have
  // acted on it. False when the failure came before (resolving, connecting,
  // the proxy's tunnel, the TLS handshake).
  bool sent = false;
  // Trying again gives the same failure (see above).
  bool final = false;
  // The failure came while the reply was awaited, before any byte of it.
  bool nothing_read = false;
};

Outcome Send(const Request& req);

}  // namespace api::transport
