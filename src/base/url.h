// The one reader of URLs for every layer: a text is split into scheme, opaque
// part, user info, host (without brackets), port, path, query and fragment,
// and checked by the rules its caller reads it by.
//
// The parts are kept as written (escapes and all); Unescape gives their text.
// Pure functions, safe from any thread; a refusal is an error value naming the
// text and what is wrong with it, never an exception.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace qv {

// How strictly a URL is read. The parts come out the same under each (but
// for kProxy's bare IPv6 hosts); they differ in what they refuse and in how a
// refusal reads. Each keeps the rules its callers have always had.
enum class URLStrictness {
  // Structure only, for URLs whose host and port are wanted whatever else
  // they hold (a set hash, a check's target): refused only when a "[" is
  // never closed, a port is not digits, or the text starts with ":".
  kParts,
  // kParts, and a host part with several colons outside brackets is a bare
  // IPv6 address without port: the proxy settings and NO_PROXY entries, which
  // have always been read so.
  kProxy,
  // The API client's, for the base URL and every URL it sends to: also
  // refuses control characters, malformed escapes and a host of other than
  // name characters (letters, digits, "-._~", the sub-delimiters, "%", bytes
  // above 0x7F, and ":" inside brackets). User info is taken as written.
  // Messages quote the URL with its password redacted and cut short:
  // parse "http://u:xxxxx@h:x": invalid port ":x" after host.
  kRequest,
  // The validators', for URLs in a configuration, as the service's own parser
  // reads them: user info of RFC 3986's characters only, in a host an escape
  // only for a byte above 0x7F (or a zone's "%25") and any character that
  // needs none (":", "[", "<" and the like included), control characters
  // refused only before the fragment. Messages name the URL unquoted:
  // parse http://h:x: invalid port ":x" after host.
  kValidator,
};

struct URL {
  std::string text;            // the URL as given, its scheme in lower case
  std::string scheme;          // lower case; empty in a relative reference
  std::string opaque;          // what follows "scheme:" when it does not begin with "/"
  bool has_authority = false;  // "//" began an authority (possibly empty)
  bool has_user = false;
  std::string user;        // the user info before "@", as written
  std::string host_port;   // the host with its brackets and ":port", as written
  std::string host;        // without brackets, as written
  std::string port;        // the digits after the host's colon; empty when none ("h:" too)
  std::string path;        // as written (escaped)
  bool has_query = false;  // "?" was given, possibly with nothing after it
  std::string raw_query;   // after "?", as written
  std::string fragment;    // after "#", as written
};

Result<URL> ParseURL(std::string_view raw, URLStrictness strictness);

// A host part ("h", "h:port", "[v6]", "[v6]:port") split into the host
// without brackets and the port's digits (empty when there are none).
// Refuses an unclosed "[" ("missing ']' in host") and a port that is not
// digits ("invalid port \":x\" after host"). Under kValidator a bracket closes
// at the last "]", as the service's parser reads it; otherwise at the first.
// Under kProxy several colons outside brackets are all host.
struct HostPort {
  std::string host;
  std::string port;
};
Result<HostPort> SplitHostPort(std::string_view host_port, URLStrictness strictness);

// Percent-escapes undone; an escape without two hex digits is kept as it is,
// and "+" stays "+".
std::string Unescape(std::string_view text);

// The same, refusing an escape without two hex digits ("invalid URL escape
// \"%4\""): one path segment, such as an id given to import.
Result<std::string> PathUnescape(std::string_view segment);

// The URL as shown in messages and logs: a password in its user info
// replaced by "xxxxx".
std::string RedactedURL(std::string_view url);

}  // namespace qv
