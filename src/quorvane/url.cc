/*
 * Splits a URL reference into its parts by cutting pieces off one string view. parseURL removes
 * the fragment first, then parseReference takes the scheme, the query, the authority and the path
 * from what is left. That order matters, because a '?', '/' or '@' must be looked for only after
 * the parts that may also contain it are gone. Decoding is done by unescape, whose mode decides
 * which characters and escapes a part may hold. The helpers return errors as status values, and
 * parseURL puts the text being parsed in front of the message.
 */
#include "quorvane/url.h"

#include "base/format.h"

namespace quorvane {

namespace {

// The part of a URL that a text comes from. unescape has extra rules for kHost and kZone; the
// other modes behave alike there and ask only for well-formed escapes.
enum class encoding { kPath, kPathSegment, kHost, kZone, kUserPassword, kFragment };

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Gives 0 for a character that is no hex digit, so a result of 0 alone proves nothing; unescape
// tests with isHex before it uses the value.
int unHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

bool isAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The sub-delimiters of a URL: ! $ & ' ( ) * + , ; =
bool isSubDelim(unsigned char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// Whether c may not appear unescaped in a host (the only mode asked here).
bool hostNeedsEscape(unsigned char c) {
  if (isAlnum(c) || isSubDelim(c)) return false;
  switch (c) {
    case ':':
    case '[':
    case ']':
    case '<':
    case '>':
    case '"':
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    default:
      return true;
  }
}

qv::Status escapeError(std::string_view s) {
  return qv::Status::Error("invalid URL escape " + qv::GoQuote(s));
}

// Works in two passes: the first checks each escape and, for hosts, each plain character, and the
// second decodes. Since the first pass has found two hex digits after every '%', the second reads
// s[i + 1] and s[i + 2] without a bounds check.
qv::Result<std::string> unescape(std::string_view s, encoding mode) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // An escape needs three characters. For "%2" at i = 0 the size is 2, so i + 2 >= s.size()
      // holds and the error quotes just the "%2" that is there.
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
        return escapeError(s.substr(i, 3));
      }
      // A first hex digit below 8 stands for a byte below 0x80, so in a host "%41" is refused and
      // "%C3" passes.
      std::string_view esc = s.substr(i, 3);
      // In a host only non-ASCII bytes may be escaped, save the zone marker %25.
      if (mode == encoding::kHost && unHex(s[i + 1]) < 8 && esc != "%25") return escapeError(esc);
      // A zone may also escape a space and any character that could stand in a host as it is;
      // "%2F" is still refused, because '/' could not.
      if (mode == encoding::kZone) {
        unsigned char v = static_cast<unsigned char>(unHex(s[i + 1]) << 4 | unHex(s[i + 2]));
        if (esc != "%25" && v != ' ' && v < 0x80 && hostNeedsEscape(v)) return escapeError(esc);
      }
      i += 3;
      continue;
    }
    if ((mode == encoding::kHost || mode == encoding::kZone) && c < 0x80 && hostNeedsEscape(c)) {
      return qv::Status::Error("invalid character " + qv::GoQuote(s.substr(i, 1)) +
                               " in host name");
    }
    ++i;
  }
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // For "%41" this is 4 << 4 | 1 = 0x41, the letter A. The i += 2 below and the loop's own ++i
      // together step over the three characters.
      out += static_cast<char>(unHex(s[i + 1]) << 4 | unHex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Accepts no port, a bare ":" and ":" with digits. The size of the number is not looked at, so
// ":99999" passes here.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char b : port.substr(1)) {
    if (b < '0' || b > '9') return false;
  }
  return true;
}

// A '%' passes without a look at its digits, as parseReference unescapes the halves afterwards. An
// '@' passes because the authority is cut at its last '@', which leaves earlier ones in the user
// info.
bool validUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (isAlnum(c) || isSubDelim(c)) continue;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
      case '%':
      case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

qv::Result<std::string> parseHost(std::string_view host) {
  // In a bracketed host the port is looked for only after the last ']', so that the colons of an
  // IPv6 address are not taken for it.
  if (!host.empty() && host[0] == '[') {
    size_t i = host.rfind(']');
    if (i == std::string_view::npos) return qv::Status::Error("missing ']' in host");
    std::string_view colonPort = host.substr(i + 1);
    if (!validOptionalPort(colonPort)) {
      return qv::Status::Error("invalid port " + qv::GoQuote(colonPort) + " after host");
    }
    // "[fe80::1%25en0]:80" is decoded as "[fe80::1", "%25en0" and "]:80", since only the middle
    // piece may use the looser zone rules. The result is "[fe80::1%en0]:80".
    size_t zone = host.substr(0, i).find("%25");
    if (zone != std::string_view::npos) {
      QV_ASSIGN_OR_RETURN(std::string h1, unescape(host.substr(0, zone), encoding::kHost));
      QV_ASSIGN_OR_RETURN(std::string h2, unescape(host.substr(zone, i - zone), encoding::kZone));
      QV_ASSIGN_OR_RETURN(std::string h3, unescape(host.substr(i), encoding::kHost));
      return h1 + h2 + h3;
    }
  } else if (size_t i = host.rfind(':'); i != std::string_view::npos) {
    std::string_view colonPort = host.substr(i);
    if (!validOptionalPort(colonPort)) {
      return qv::Status::Error("invalid port " + qv::GoQuote(colonPort) + " after host");
    }
  }
  return unescape(host, encoding::kHost);
}

// Splits off "scheme:"; a text that does not start like a scheme has none.
qv::Status getScheme(std::string_view raw, std::string* scheme, std::string_view* rest) {
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A scheme must begin with a letter. The break leaves the loop, so "1a:b" counts as a text
      // without a scheme and not as an error.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return qv::Status::Error("missing protocol scheme");
      *scheme = std::string(raw.substr(0, i));
      *rest = raw.substr(i + 1);
      return qv::Status::OK();
    }
    break;
  }
  *rest = raw;
  return qv::Status::OK();
}

// Fills url step by step, so after an error it may hold some of the parts; parseURL then returns
// the error and drops the object.
qv::Status parseReference(std::string_view raw, parsedURL* url) {
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f)
      return qv::Status::Error("net/url: invalid control character in URL");
  }
  if (raw == "*") {
    url->path = "*";
    return qv::Status::OK();
  }
  std::string_view rest;
  QV_RETURN_IF_ERROR(getScheme(raw, &url->scheme, &rest));
  for (char& c : url->scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url->rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.empty() || rest[0] != '/') {
    if (!url->scheme.empty()) {
      url->opaque = std::string(rest);  // a rootless path is opaque
      return qv::Status::OK();
    }
    // "cache_object:foo/bar" is a malformed scheme, not a relative path.
    size_t colon = rest.find(':');
    size_t slash = rest.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
      return qv::Status::Error("first path segment in URL cannot contain colon");
    }
  }
  bool tripleSlash = rest.substr(0, 3) == "///";
  if ((!url->scheme.empty() || !tripleSlash) && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    if (slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    } else {
      rest = {};
    }
    size_t at = authority.rfind('@');
    QV_ASSIGN_OR_RETURN(
        url->host, parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1)));
    if (at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      if (!validUserinfo(userinfo)) return qv::Status::Error("net/url: invalid userinfo");
      // Both halves must unescape; the parts are kept as written.
      size_t colon = userinfo.find(':');
      // Without a colon, colon is npos and substr takes the whole user info.
      QV_RETURN_IF_ERROR(unescape(userinfo.substr(0, colon), encoding::kUserPassword).status());
      if (colon != std::string_view::npos) {
        QV_RETURN_IF_ERROR(unescape(userinfo.substr(colon + 1), encoding::kUserPassword).status());
      }
      url->user = std::string(userinfo);
      url->hasUser = true;
    }
  }
  QV_ASSIGN_OR_RETURN(url->path, unescape(rest, encoding::kPath));
  return qv::Status::OK();
}

}  // namespace

qv::Result<parsedURL> parseURL(std::string_view raw) {
  std::string_view ref = raw;
  std::string_view frag;
  bool hasFrag = false;
  if (size_t h = raw.find('#'); h != std::string_view::npos) {
    ref = raw.substr(0, h);
    frag = raw.substr(h + 1);
    hasFrag = true;
  }
  parsedURL url;
  if (qv::Status st = parseReference(ref, &url); !st.ok()) {
    // This message quotes the reference without its fragment, while the one for a bad fragment
    // below quotes the whole text.
    return qv::Status::Error("parse " + std::string(ref) + ": " + st.message());
  }
  if (hasFrag && !frag.empty()) {
    auto f = unescape(frag, encoding::kFragment);
    if (!f.ok())
      return qv::Status::Error("parse " + std::string(raw) + ": " + f.status().message());
    url.fragment = std::move(f).value();
  }
  return url;
}

qv::Result<std::string> pathUnescape(std::string_view s) {
  return unescape(s, encoding::kPathSegment);
}

}  // namespace quorvane
