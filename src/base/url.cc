#include "base/url.h"

#include "base/format.h"

namespace qv {

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int UnHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsOneOf(unsigned char c, std::string_view set) {
  return c != 0 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

constexpr std::string_view kSubDelims = "!$&'()*+,;=";

// Whether an ASCII byte must be escaped in a host, by the validators' rules.
bool HostNeedsEscape(unsigned char c) {
  return !IsAlnum(c) && !IsOneOf(c, kSubDelims) && !IsOneOf(c, ":[]<>\"-_.~");
}

// Whether the client takes a byte as part of a host name.
bool RequestHostByte(unsigned char c) {
  return c >= 0x80 || IsAlnum(c) || IsOneOf(c, kSubDelims) || IsOneOf(c, "-._~%");
}

Status EscapeError(std::string_view at) {
  return Status::Error("invalid URL escape " + GoQuote(at.substr(0, 3)));
}

// Every "%" begins an escape with two hex digits.
Status CheckEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return EscapeError(s.substr(i));
    i += 2;
  }
  return Status::OK();
}

// A host part by the validators' rules, in one pass as the service's parser
// makes it: an escape only for a byte above 0x7F or "%25" (in a zone, also for
// a byte that would need one), an ASCII byte only when it needs no escape.
Status CheckValidatorHostPart(std::string_view s, bool zone) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return EscapeError(s.substr(i));
      }
      std::string_view esc = s.substr(i, 3);
      unsigned char v = static_cast<unsigned char>(UnHex(s[i + 1]) << 4 | UnHex(s[i + 2]));
      bool ok = esc == "%25" || (zone ? (v == ' ' || v >= 0x80 || !HostNeedsEscape(v)) : v >= 0x80);
      if (!ok) return EscapeError(esc);
      i += 2;
      continue;
    }
    if (c < 0x80 && HostNeedsEscape(c)) {
      return Status::Error("invalid character " + GoQuote(s.substr(i, 1)) + " in host name");
    }
  }
  return Status::OK();
}

Status CheckValidatorHost(std::string_view host_port) {
  if (!host_port.empty() && host_port[0] == '[') {
    size_t close = host_port.rfind(']');
    size_t zone = host_port.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      QV_RETURN_IF_ERROR(CheckValidatorHostPart(host_port.substr(0, zone), false));
      QV_RETURN_IF_ERROR(CheckValidatorHostPart(host_port.substr(zone, close - zone), true));
      return CheckValidatorHostPart(host_port.substr(close), false);
    }
  }
  return CheckValidatorHostPart(host_port, false);
}

// A host (without brackets or port) by the client's rules: name bytes first,
// then the escapes.
Status CheckRequestHost(std::string_view host, bool bracketed) {
  for (unsigned char c : host) {
    if (!RequestHostByte(c) && !(c == ':' && bracketed)) {
      return Errorf("invalid character %q in host name", std::string(1, static_cast<char>(c)));
    }
  }
  return CheckEscapes(host);
}

Status CheckUserinfo(std::string_view user) {
  for (unsigned char c : user) {
    if (!IsAlnum(c) && !IsOneOf(c, kSubDelims) && !IsOneOf(c, "-._:~%@")) {
      return Status::Error("net/url: invalid userinfo");
    }
  }
  // The name and the password must each unescape.
  size_t colon = user.find(':');
  QV_RETURN_IF_ERROR(CheckEscapes(user.substr(0, colon)));
  return colon == std::string_view::npos ? Status::OK() : CheckEscapes(user.substr(colon + 1));
}

bool ValidOptionalPort(std::string_view colon_port) {
  if (colon_port.empty()) return true;
  if (colon_port[0] != ':') return false;
  for (char c : colon_port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Splits off "scheme:"; a text that does not begin like a scheme has none.
Status SplitScheme(std::string_view raw, std::string* scheme, std::string_view* rest) {
  *rest = raw;
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Status::Error("missing protocol scheme");
      *scheme = std::string(raw.substr(0, i));
      for (char& s : *scheme) {
        if (s >= 'A' && s <= 'Z') s = static_cast<char>(s - 'A' + 'a');
      }
      *rest = raw.substr(i + 1);
    }
    break;
  }
  return Status::OK();
}

class Reader {
 public:
  Reader(std::string_view raw, URLStrictness strictness) : raw_(raw), strictness_(strictness) {
    size_t hash = raw.find('#');
    ref_ = raw.substr(0, hash);
    if (hash != std::string_view::npos) fragment_ = raw.substr(hash + 1);
  }

  Result<URL> Read();

 private:
  bool checked() const {
    return strictness_ != URLStrictness::kParts && strictness_ != URLStrictness::kProxy;
  }
  bool validator() const { return strictness_ == URLStrictness::kValidator; }

  // A refusal of the text; the validators name the part before the fragment
  // unless the fragment itself is at fault, as the service's parser does.
  Status Fail(const Status& cause, bool fragment = false) const {
    if (validator()) {
      return Status::Error("parse " + std::string(fragment ? raw_ : ref_) + ": " + cause.message());
    }
    return Errorf("parse %q: %s", Abbreviated(RedactedURL(raw_)), cause.message());
  }

  Status ReadAuthority(std::string_view authority, URL* u) const;

  std::string_view raw_;
  URLStrictness strictness_;
  std::string_view ref_;
  std::string_view fragment_;
};

Status Reader::ReadAuthority(std::string_view authority, URL* u) const {
  u->has_authority = true;
  size_t at = authority.rfind('@');
  std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  Result<HostPort> split = SplitHostPort(host_port, strictness_);
  if (!split.ok()) return Fail(split.status());
  u->host_port = std::string(host_port);
  u->host = std::move(split->host);
  u->port = std::move(split->port);
  if (validator()) {
    if (Status st = CheckValidatorHost(host_port); !st.ok()) return Fail(st);
  } else if (checked()) {
    const bool bracketed = !host_port.empty() && host_port[0] == '[';
    if (Status st = CheckRequestHost(u->host, bracketed); !st.ok()) return Fail(st);
  }
  if (at != std::string_view::npos) {
    u->has_user = true;
    u->user = std::string(authority.substr(0, at));
    if (validator()) {
      if (Status st = CheckUserinfo(u->user); !st.ok()) return Fail(st);
    }
  }
  return Status::OK();
}

Result<URL> Reader::Read() {
  if (checked()) {
    // The client refuses a control character anywhere; the service's parser
    // looks only before the fragment.
    for (unsigned char c : validator() ? ref_ : raw_) {
      if (IsControl(c)) {
        return Fail(Status::Error(validator() ? "net/url: invalid control character in URL"
                                              : "invalid control character in URL"));
      }
    }
  }
  // The client looks at the fragment first, the service's parser last.
  if (strictness_ == URLStrictness::kRequest) {
    if (Status st = CheckEscapes(fragment_); !st.ok()) return Fail(st);
  }

  URL u;
  std::string_view rest;
  if (Status st = SplitScheme(ref_, &u.scheme, &rest); !st.ok()) return Fail(st);
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.has_query = true;
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (!u.scheme.empty() && (rest.empty() || rest[0] != '/')) {
    u.opaque = std::string(rest);  // a rootless rest after a scheme: "host:8080/v2"
    rest = {};
  } else {
    if (checked() && u.scheme.empty()) {
      // "cache_object:foo/bar" is a malformed scheme, not a relative path.
      std::string_view first = rest.substr(0, rest.find('/'));
      if (first.find(':') != std::string_view::npos) {
        return Fail(Status::Error("first path segment in URL cannot contain colon"));
      }
    }
    // Without a scheme "///x" is a path.
    if ((!u.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
      std::string_view authority = rest.substr(2);
      size_t slash = authority.find('/');
      rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
      QV_RETURN_IF_ERROR(ReadAuthority(authority.substr(0, slash), &u));
    }
    if (checked()) {
      if (Status st = CheckEscapes(rest); !st.ok()) return Fail(st);
    }
    u.path = std::string(rest);
  }

  if (validator()) {
    if (Status st = CheckEscapes(fragment_); !st.ok()) return Fail(st, /*fragment=*/true);
  }
  u.fragment = std::string(fragment_);
  u.text = u.scheme + std::string(raw_.substr(u.scheme.size()));
  return u;
}

}  // namespace

Result<URL> ParseURL(std::string_view raw, URLStrictness strictness) {
  return Reader(raw, strictness).Read();
}

Result<HostPort> SplitHostPort(std::string_view host_port, URLStrictness strictness) {
  HostPort out;
  std::string_view host = host_port;
  std::string_view colon_port;
  if (!host.empty() && host[0] == '[') {
    size_t close = strictness == URLStrictness::kValidator ? host.rfind(']') : host.find(']');
    if (close == std::string_view::npos) return Status::Error("missing ']' in host");
    colon_port = host.substr(close + 1);
    host = host.substr(1, close - 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (strictness != URLStrictness::kProxy || host.find(':') == colon) {
      colon_port = host.substr(colon);
      host = host.substr(0, colon);
    }
  }
  if (!ValidOptionalPort(colon_port)) {
    return Status::Error("invalid port " + GoQuote(colon_port) + " after host");
  }
  out.host = std::string(host);
  if (!colon_port.empty()) out.port = std::string(colon_port.substr(1));
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
      out.push_back(static_cast<char>(UnHex(text[i + 1]) << 4 | UnHex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

Result<std::string> PathUnescape(std::string_view segment) {
  QV_RETURN_IF_ERROR(CheckEscapes(segment));
  return Unescape(segment);
}

std::string RedactedURL(std::string_view url) {
  size_t start = url.find("://");
  if (start == std::string_view::npos) return std::string(url);
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  std::string_view authority =
      url.substr(start, end == std::string_view::npos ? url.npos : end - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start + colon + 1)) + "xxxxx" +
         std::string(url.substr(start + at));
}

}  // namespace qv
