// The proxy a request goes through, chosen from the environment by the rules
// Go's HTTP client follows:
//   - https URLs use HTTPS_PROXY (or https_proxy), http URLs HTTP_PROXY (or
//     http_proxy); the upper-case name wins when both are set. HTTP_PROXY is
//     ignored when REQUEST_METHOD is set (a CGI program would otherwise take it
//     from a client's "Proxy:" header).
//   - A value without a scheme is taken as an http:// URL, read by the URL
//     rules of base/url.h (kProxy); its path is ignored. An IPv6 address that
//     names no port may go without brackets, in NO_PROXY entries too.
//   - NO_PROXY (or no_proxy) is a comma-separated list: "*" (no proxy at all),
//     an IP address or CIDR range, a host name ("example.com" matches the host
//     and its subdomains, ".example.com" and "*.example.com" the subdomains
//     only), each optionally with ":port".
//   - localhost and loopback addresses are never proxied.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "base/url.h"

namespace api::transport {

struct Proxy {
  std::string host;           // without brackets
  uint16_t port = 0;          // 80 when the proxy URL names none
  std::string authorization;  // "Basic ..." when the proxy URL has user info, else empty
};

// Looks a variable up; the process environment in production.
using Getenv = std::function<std::optional<std::string>(const char* name)>;
Getenv ProcessEnvironment();

// The proxy for a request to scheme://host:port (host without brackets), none
// for a direct connection, or an error for a proxy setting that cannot be used.
qv::Result<std::optional<Proxy>> ProxyFor(std::string_view scheme, std::string_view host,
                                          uint16_t port, const Getenv& getenv);

// "Basic " and the base64 of "user:password", for Authorization headers.
std::string BasicAuthorization(std::string_view user_password);

}  // namespace api::transport
