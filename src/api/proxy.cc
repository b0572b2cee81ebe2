/*
 * Decides whether a request goes direct or through an HTTP proxy, reading settings through the
 * lookup function it is given. ProxyFor sends local targets direct, picks the variable for the
 * scheme, applies the exemption list and only then parses the proxy URL, so an unusable URL causes
 * no error for an exempt target. Addresses are compared in one 16-byte form, which makes different
 * spellings of the same address equal. Nothing is remembered between calls.
 */
#include "api/proxy.h"

#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/platform.h"
#include "base/format.h"

namespace api::transport {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// A variable that is set but empty counts as unset, so an empty HTTPS_PROXY still lets https_proxy
// apply.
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

// For IPv4 the whole 127.x.x.x range is loopback; for IPv6 only ::1 is.
bool IsLoopback(const IP& ip) {
  if (IsV4(ip)) return ip[12] == 127;
  static constexpr IP kV6Loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return ip == kV6Loopback;
}

// Expects a '/' in cidr, which Exempt checks before calling. A malformed address or length matches
// nothing and is not reported.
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
    // Bits are taken from the highest down: i = 96 tests 0x80 of byte 12.
    unsigned char mask = static_cast<unsigned char>(0x80 >> (i % 8));
    if ((ip[i / 8] & mask) != ((*net)[i / 8] & mask)) return false;
  }
  return true;
}

// "host:port", "[v6]:port", "[v6]" or "host" into its parts.
void SplitHostPort(std::string_view entry, std::string_view& host, std::string_view& port) {
  // Both results are views into entry, which must outlive them. Without a port part, port stays
  // empty.
  host = entry;
  port = {};
  if (!entry.empty() && entry[0] == '[') {
    size_t close = entry.find(']');
    if (close != std::string_view::npos) {
      // For "[::1]:80" the bracket closes at index 4, which gives host "::1" and port "80".
      host = entry.substr(1, close - 1);
      if (entry.size() > close + 1 && entry[close + 1] == ':') port = entry.substr(close + 2);
    }
    return;
  }
  size_t colon = entry.rfind(':');
  // Only a single colon separates a port. "proxy:3128" is split, but a bare "::1" has several
  // colons and stays whole as the host.
  if (colon != std::string_view::npos && entry.find(':') == colon) {
    host = entry.substr(0, colon);
    port = entry.substr(colon + 1);
  }
}

// True when the NO_PROXY list exempts host:port.
bool Exempt(std::string_view no_proxy, const std::string& host, const std::string& port) {
  // The host must already be in lower case, since the list entries are lowered and compared byte
  // by byte.
  std::optional<IP> ip = ParseIP(host);
  size_t start = 0;
  while (start <= no_proxy.size()) {
    size_t comma = no_proxy.find(',', start);
    std::string entry = Lower(Trim(
        no_proxy.substr(start, comma == std::string_view::npos ? no_proxy.npos : comma - start)));
    // One past the size ends the loop. Stopping at the size itself would repeat for ever, because
    // a list with a trailing comma legitimately reaches that position and yields one last empty
    // entry.
    start = comma == std::string_view::npos ? no_proxy.size() + 1 : comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      if (ip.has_value() && InCIDR(*ip, entry)) return true;
      // An entry with a slash is only ever a range and is not tried as a host name.
      continue;
    }
    std::string_view ehost, eport;
    SplitHostPort(entry, ehost, eport);
    if (ehost.empty()) continue;
    const bool port_ok = eport.empty() || eport == port;
    // Addresses are matched by value and never by suffix, so "0.0.1" at the end of a host cannot
    // match by accident.
    if (std::optional<IP> eip = ParseIP(ehost); eip.has_value()) {
      if (ip.has_value() && *eip == *ip && port_ok) return true;
      continue;
    }
    std::string domain(ehost);
    // "*.example.com" becomes ".example.com" and matches subdomains only. "example.com" gets a dot
    // in front and match_host set, so it matches itself and "a.example.com" but not
    // "badexample.com".
    if (domain.starts_with("*.")) domain.erase(0, 1);
    const bool match_host = domain[0] != '.';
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
    // The value is copied at once, because a later change to the environment may invalidate the
    // pointer.
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it stands. "a%3Ab"
    // becomes "a:b".
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string BasicAuthorization(std::string_view user_password) {
  // Base64 writes 4 bytes for every started group of 3, and EVP_EncodeBlock adds a zero byte: 7
  // input bytes need 12 + 1. The returned n leaves that zero out.
  std::vector<unsigned char> out(4 * ((user_password.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(user_password.data()),
                          static_cast<int>(user_password.size()));
  return "Basic " + std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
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
    // The CGI branch reads http_proxy directly, so an empty value has to be dropped here to mean a
    // direct connection.
    if (setting.has_value() && setting->empty()) setting.reset();
  }
  if (!setting.has_value()) return std::optional<Proxy>();
  if (std::optional<std::string> no = FirstSet(getenv, "NO_PROXY", "no_proxy");
      no.has_value() && Exempt(*no, host, std::to_string(target_port))) {
    return std::optional<Proxy>();
  }

  // The proxy URL: [http://][user:password@]host[:port][/...]
  std::string_view rest = *setting;
  if (size_t sep = rest.find("://"); sep != std::string_view::npos) {
    std::string proxy_scheme = Lower(rest.substr(0, sep));
    if (proxy_scheme != "http") {
      return qv::Errorf("proxy scheme %q is not supported (only http proxies are)", proxy_scheme);
    }
    rest = rest.substr(sep + 3);
  }
  // The path is cut off first, so that an '@' in it is not taken for the end of the user info.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  Proxy proxy;
  // The last '@' separates the host, so a password may contain one. Escapes are undone only after
  // the split, which keeps "%40" inside the credentials.
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) {
    proxy.authorization = BasicAuthorization(Unescape(rest.substr(0, at)));
    rest = rest.substr(at + 1);
  }
  std::string_view phost, pport;
  SplitHostPort(rest, phost, pport);
  if (phost.empty()) return qv::Status::Error("invalid proxy address: no host");
  proxy.host = std::string(phost);
  proxy.port = 80;
  if (!pport.empty()) {
    std::string p(pport);
    char* end = nullptr;
    long v = std::strtol(p.c_str(), &end, 10);
    // Rejects trailing characters as in "80x" and values outside 1 to 65535; strtol clamps an
    // overflowing number, which then fails the range test too.
    if (*end != '\0' || v <= 0 || v > 65535) {
      return qv::Errorf("invalid proxy address: bad port %q", p);
    }
    proxy.port = static_cast<uint16_t>(v);
  }
  return std::optional<Proxy>(proxy);
}

}  // namespace api::transport
