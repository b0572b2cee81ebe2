// The client's URLs: the base URL joined with an object path, the form in
// which errors quote a URL, and the escaping a request line needs. URLs are
// read by base/url.h (qv::URLStrictness::kRequest).
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace api {

// The base URL's text with an object path after it: a "/" between the two
// unless the path begins with one, and a leading "/v2" of the path dropped
// (the base URL carries it). Nothing is escaped again; a query goes through
// as it is. An empty path is refused.
qv::Result<std::string> JoinURL(std::string_view base, std::string_view path);

// A URL as an error quotes it: its password redacted, cut short.
std::string QuotedURL(std::string_view url);

// Bytes that may not appear in a request line (controls, blanks, bytes above
// 0x7E and "\"<>\\^`{|}") percent-encoded; escapes already there are kept, so
// nothing is escaped twice.
std::string WireEscape(std::string_view text);

}  // namespace api
