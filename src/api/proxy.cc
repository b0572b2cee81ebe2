/*
 * Decides whether a request goes direct or through an HTTP proxy, and turns the proxy setting into
 * host, port and credentials. The checks run in order: loopback targets, the variable for the
 * scheme, the NO_PROXY list, then the parsing of the setting, so a malformed proxy address is an
 * error only for a request that would use it. Variables are read through the lookup function
 * passed in. IP addresses are compared in one 16-byte form and host names in lower case.
 */
#include "api/proxy.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "api/platform.h"
#include "base/base64.h"
#include "base/format.h"

namespace api::transport {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// An empty variable counts as unset, so an empty upper-case one falls through to the lower-case
// one.
std::optional<std::string> FirstSet(const Getenv& getenv, const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    std::optional<std::string> v = getenv(name);
    if (v.has_value() && !v->empty()) return v;
  }
  return std::nullopt;
}

// An IP address in network byte order: 4 or 16 bytes (IPv4 mapped into IPv6
// form so both compare alike).
using IP = std::array<unsigned char, 16>;

std::optional<IP> ParseIP(std::string_view text) {
  std::string s(text);
  IP ip{};
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    ip[10] = ip[11] = 0xff;
    std::memcpy(ip.data() + 12, &v4, 4);
    return ip;
  }
  if (inet_pton(AF_INET6, s.c_str(), ip.data()) == 1) return ip;
  return std::nullopt;
}

bool IsV4(const IP& ip) {
  static constexpr unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(ip.data(), kPrefix, 12) == 0;
}

bool IsLoopback(const IP& ip) {
  if (IsV4(ip)) return ip[12] == 127;
  static constexpr IP kV6Loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return ip == kV6Loopback;
}

// cidr must contain a slash; Exempt tests for it before calling.
bool InCIDR(const IP& ip, std::string_view cidr) {
  size_t slash = cidr.find('/');
  std::optional<IP> net = ParseIP(cidr.substr(0, slash));
  if (!net.has_value()) return false;
  std::string bits_text(cidr.substr(slash + 1));
  char* end = nullptr;
  long bits = std::strtol(bits_text.c_str(), &end, 10);
  if (bits_text.empty() || *end != '\0' || bits < 0) return false;
  if (IsV4(*net)) {
    if (!IsV4(ip) || bits > 32) return false;
    bits += 96;
  } else if (bits > 128) {
    return false;
  }
  for (long i = 0; i < bits; ++i) {
    unsigned char mask = static_cast<unsigned char>(0x80 >> (i % 8));
    if ((ip[i / 8] & mask) != ((*net)[i / 8] & mask)) return false;
  }
  return true;
}

// True when the NO_PROXY list exempts host:port.
bool Exempt(std::string_view no_proxy, const std::string& host, const std::string& port) {
  // Empty when the host is a name. Address and CIDR entries then cannot match, since the name is
  // not looked up.
  std::optional<IP> ip = ParseIP(host);
  size_t start = 0;
  while (start <= no_proxy.size()) {
    size_t comma = no_proxy.find(',', start);
    std::string entry = Lower(Trim(
        no_proxy.substr(start, comma == std::string_view::npos ? no_proxy.npos : comma - start)));
    start = comma == std::string_view::npos ? no_proxy.size() + 1 : comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      if (ip.has_value() && InCIDR(*ip, entry)) return true;
      continue;
    }
    qv::Result<qv::HostPort> split = qv::SplitHostPort(entry, qv::URLStrictness::kProxy);
    if (!split.ok() || split->host.empty()) continue;
    const std::string& ehost = split->host;
    // An entry without a port exempts the host on every port.
    const bool port_ok = split->port.empty() || split->port == port;
    if (std::optional<IP> eip = ParseIP(ehost); eip.has_value()) {
      if (ip.has_value() && *eip == *ip && port_ok) return true;
      continue;
    }
    std::string domain(ehost);
    if (domain.starts_with("*.")) domain.erase(0, 1);
    const bool match_host = domain[0] != '.';
    // The leading dot holds the suffix match to a label boundary: "example.com" becomes
    // ".example.com", which matches "api.example.com" but not "badexample.com". The bare host is
    // compared without the dot, and only when the entry did not start with "." or "*.".
    if (match_host) domain.insert(0, ".");
    if ((host.ends_with(domain) || (match_host && host == domain.substr(1))) && port_ok) {
      return true;
    }
  }
  return false;
}

}  // namespace

Getenv ProcessEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::string BasicAuthorization(std::string_view user_password) {
  return "Basic " + qv::Base64Encode(user_password);
}

qv::Result<std::optional<Proxy>> ProxyFor(std::string_view scheme, std::string_view target_host,
                                          uint16_t target_port, const Getenv& getenv) {
  const std::string host = Lower(target_host);
  if (host == "localhost") return std::optional<Proxy>();
  if (std::optional<IP> ip = ParseIP(host); ip.has_value() && IsLoopback(*ip)) {
    return std::optional<Proxy>();
  }
  std::optional<std::string> setting;
  if (scheme == "https") {
    setting = FirstSet(getenv, "HTTPS_PROXY", "https_proxy");
  } else if (scheme == "http") {
    std::optional<std::string> cgi = getenv("REQUEST_METHOD");
    setting = (cgi.has_value() && !cgi->empty()) ? getenv("http_proxy")
                                                 : FirstSet(getenv, "HTTP_PROXY", "http_proxy");
    // The direct getenv call in the CGI case can return an empty value, which FirstSet would have
    // passed over.
    if (setting.has_value() && setting->empty()) setting.reset();
  }
  if (!setting.has_value()) return std::optional<Proxy>();
  if (std::optional<std::string> no = FirstSet(getenv, "NO_PROXY", "no_proxy");
      no.has_value() && Exempt(*no, host, std::to_string(target_port))) {
    return std::optional<Proxy>();
  }

  // The proxy URL: [http://][user:password@]host[:port][/...]
  std::string text = *setting;
  if (text.find("://") == std::string::npos) text.insert(0, "http://");
  qv::Result<qv::URL> url = qv::ParseURL(text, qv::URLStrictness::kProxy);
  if (!url.ok()) return url.status().Wrap("invalid proxy address");
  if (url->scheme != "http") {
    return qv::Errorf("proxy scheme %q is not supported (only http proxies are)", url->scheme);
  }
  if (url->host.empty()) return qv::Status::Error("invalid proxy address: no host");
  Proxy proxy;
  proxy.host = url->host;
  proxy.port = 80;
  if (!url->port.empty()) {
    const std::string& p = url->port;
    unsigned v = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
    // Both 0 and 70000 are refused; the upper bound keeps the cast to 16 bits from wrapping.
    if (ec != std::errc() || v == 0 || v > 65535) {
      return qv::Errorf("invalid proxy address: bad port %q", p);
    }
    proxy.port = static_cast<uint16_t>(v);
  }
  // The user info is unescaped first, because the header carries the base64 of the plain text and
  // not of its URL form.
  if (url->has_user) proxy.authorization = BasicAuthorization(qv::Unescape(url->user));
  return std::optional<Proxy>(proxy);
}

}  // namespace api::transport
