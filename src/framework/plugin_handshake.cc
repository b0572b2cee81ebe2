/*
 * Builds and parses the single line, fields separated by bars, through which a plugin tells its
 * host the versions, address and certificate to use. HandshakeLine and ParseHandshakeLine mirror
 * each other, so a change to the field order in one must be made in the other.
 */
#include "framework/plugin_handshake.h"

#include <charconv>
#include <vector>

#include "base/base64.h"

namespace framework {

std::string MagicCookieHint() {
  return "This binary is a plugin. These are not meant to be executed directly.\n"
         "Please execute the program that consumes these plugins, which will\n"
         "load any plugins automatically\n";
}

int NegotiateProtocol(const char* offered) {
  // Only one version is served, so the list only tells whether the client can
  // talk to us; the answer is the same either way.
  (void)offered;
  return kProviderProtocolVersion;
}

std::string HandshakeLine(int app_version, std::string_view network, std::string_view address,
                          std::string_view cert_der) {
  std::string line = std::to_string(kCoreProtocolVersion) + "|" + std::to_string(app_version) +
                     "|" + std::string(network) + "|" + std::string(address) + "|grpc|";
  // The bar before this field is written even without a certificate, so the line still splits into
  // six fields, the last one empty.
  if (!cert_der.empty()) line += qv::Base64EncodeNoPad(cert_der);
  line.push_back('\n');
  return line;
}

namespace {
// The whole field must be a number: "5x", an empty field and a value too large for int all fail.
bool ParseInt(std::string_view s, int* out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size();
}
}  // namespace

qv::Result<Handshake> ParseHandshakeLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' ||
                           line.back() == '\t')) {
    line.remove_suffix(1);
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Splits at no more than five bars; the remainder becomes the last field, whatever bars it
  // holds. "1|5|unix|/p" has three bars and gives four fields, the fewest accepted, with protocol
  // left empty.
  while (parts.size() < 5) {
    size_t bar = line.find('|', start);
    if (bar == std::string_view::npos) break;
    parts.push_back(line.substr(start, bar - start));
    start = bar + 1;
  }
  parts.push_back(line.substr(start));
  if (parts.size() < 4) {
    return qv::Status::Error("Unrecognized remote plugin message: " + std::string(line));
  }
  Handshake h;
  if (!ParseInt(parts[0], &h.core_version) || !ParseInt(parts[1], &h.app_version)) {
    return qv::Status::Error("Error parsing the protocol versions of: " + std::string(line));
  }
  h.network = std::string(parts[2]);
  h.address = std::string(parts[3]);
  if (parts.size() > 4) h.protocol = std::string(parts[4]);
  // A sixth field of 50 characters or fewer is ignored rather than reported, leaving cert_der
  // empty as if there were no TLS.
  if (parts.size() > 5 && parts[5].size() > 50) {
    auto der = qv::Base64Decode(parts[5]);
    if (!der.ok()) return der.status().Wrap("error parsing server cert");
    h.cert_der = std::move(der).value();
  }
  return h;
}

}  // namespace framework
