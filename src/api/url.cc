/*
 * Joins, quotes and escapes URLs as plain text; JoinURL reports an empty path through its Status.
 */
#include "api/url.h"

#include "base/format.h"
#include "base/url.h"

namespace api {

qv::Result<std::string> JoinURL(std::string_view base, std::string_view path) {
  if (path.empty()) return qv::Status::Error("invalid Quorvane API URL path (empty)");
  std::string joined(base);
  if (path[0] != '/') joined += "/";
  // A base that ends in "/v2" and the path "/v2/user" give ".../v2/user", with the version once.
  joined += path.substr(0, 3) == "/v2" ? path.substr(3) : path;
  return joined;
}

std::string QuotedURL(std::string_view url) { return qv::Abbreviated(qv::RedactedURL(url)); }

std::string WireEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so byte 0xE9 indexes kHex with 14 and 9 and gives "%E9".
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f ||
        std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xf]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace api
