/*
 * Splits a listen address into host and port, and answers two questions about a host: whether it
 * is loopback and how it is spelled in a URL. Parsing checks only the form of the address; the
 * host is not looked up or validated.
 */
#include "listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>

namespace standin {

qv::Result<ListenAddress> ParseListenAddress(std::string_view text) {
  ListenAddress out;
  std::string_view port_text;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) {
      return qv::Status::Error("invalid listen address \"" + std::string(text) + "\": missing ]");
    }
    out.host = std::string(text.substr(1, close - 1));
    // "[::1]" leaves nothing here and keeps port 0, "[::1]:8080" leaves ":8080", and "[::1]8080"
    // is refused.
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        return qv::Status::Error("invalid listen address \"" + std::string(text) + "\"");
      }
      port_text = rest.substr(1);
      if (port_text.empty())
        return qv::Status::Error("invalid listen address \"" + std::string(text) +
                                 "\": empty port");
    }
  } else {
    size_t colon = text.rfind(':');
    // The first and last colon differ for "::1", while "localhost:80" has just one.
    if (colon != std::string_view::npos && text.find(':') != colon) {
      // More than one colon without brackets: a bare IPv6 literal, no port.
      out.host = std::string(text);
    } else if (colon != std::string_view::npos) {
      out.host = std::string(text.substr(0, colon));
      port_text = text.substr(colon + 1);
      if (port_text.empty())
        return qv::Status::Error("invalid listen address \"" + std::string(text) +
                                 "\": empty port");
    } else {
      out.host = std::string(text);
    }
  }
  // Catches "", "[]" and ":80" alike.
  if (out.host.empty()) {
    return qv::Status::Error("invalid listen address \"" + std::string(text) + "\": empty host");
  }
  if (!port_text.empty()) {
    int port = -1;
    // Stopping before the end means trailing characters, so "80x" is refused; "70000" parses but
    // fails the range test.
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 0 ||
        port > 65535) {
      return qv::Status::Error("invalid listen port \"" + std::string(port_text) + "\"");
    }
    out.port = port;
  }
  return out;
}

bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost") return true;
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string h(host);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) {
    // In host byte order the top byte is the first number of the address.
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

// A colon marks an IPv6 literal, whose own colons would otherwise be mistaken for the one before
// the port.
std::string UrlHost(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]";
  return std::string(host);
}

}  // namespace standin
