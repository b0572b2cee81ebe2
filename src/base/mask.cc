#include "base/mask.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace qv {

namespace {

constexpr int kMaxDepth = 16;

// What the value rule searches for in one call of MaskSecrets: one pattern for
// most of the remembered texts, and those remembered since it was built, each
// on its own.
struct ValueRule {
  std::shared_ptr<const RE2> pattern;                       // null: none
  std::shared_ptr<const std::vector<std::string>> pending;  // null: none
};

// The remembered secret texts. Building the pattern costs about as much as the
// texts it holds, so it is built again only once kPendingLimit texts were added
// since: a text is masked from the moment it is added, and a run that learns
// two thousand texts builds the pattern some sixty times.
class SecretValues {
 public:
  void Add(std::string_view value) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!values_.emplace(value).second) return;
    pending_.emplace_back(value);
    snapshot_.reset();
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    values_.clear();
    pattern_.reset();
    pending_.clear();
    snapshot_.reset();
    too_many_ = false;
  }

  ValueRule Rule() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!too_many_ && pending_.size() > kPendingLimit) Rebuild();
    if (snapshot_ == nullptr && !pending_.empty()) {
      snapshot_ = std::make_shared<const std::vector<std::string>>(pending_);
    }
    return ValueRule{pattern_, snapshot_};
  }

 private:
  static constexpr size_t kPendingLimit = 32;

  void Rebuild() {
    std::string alternatives;
    for (const std::string& v : values_) {
      if (!alternatives.empty()) alternatives.push_back('|');
      alternatives += RE2::QuoteMeta(v);
    }
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);  // bytes, whatever the text holds
    options.set_longest_match(true);
    options.set_log_errors(false);
    options.set_max_mem(int64_t{256} << 20);
    auto re = std::make_shared<const RE2>("(?:" + alternatives + ")", options);
    snapshot_.reset();
    if (!re->ok()) {
      // Too many texts for one pattern: each is searched on its own from now on.
      too_many_ = true;
      pattern_.reset();
      pending_.assign(values_.begin(), values_.end());
      return;
    }
    pattern_ = std::move(re);
    pending_.clear();
  }

  std::mutex mu_;
  std::set<std::string> values_;
  std::shared_ptr<const RE2> pattern_;                        // all of values_ but pending_
  std::vector<std::string> pending_;                          // added since pattern_ was built
  std::shared_ptr<const std::vector<std::string>> snapshot_;  // of pending_; null: stale
  bool too_many_ = false;
};

SecretValues& Remembered() {
  static auto* const values = new SecretValues;
  return *values;
}

// Masks every occurrence of every remembered text in *text. Occurrences that
// overlap (two texts where one begins inside the other) are masked as one span,
// so no piece of either shows.
void ReplaceValues(const ValueRule& rule, std::string* text) {
  if (rule.pattern == nullptr && rule.pending == nullptr) return;
  std::vector<std::pair<size_t, size_t>> spans;
  if (rule.pattern != nullptr) {
    const re2::StringPiece input(text->data(), text->size());
    re2::StringPiece m;
    for (size_t at = 0; at < text->size();) {
      if (!rule.pattern->Match(input, at, text->size(), RE2::UNANCHORED, &m, 1)) break;
      const size_t begin = static_cast<size_t>(m.data() - text->data());
      spans.emplace_back(begin, begin + m.size());
      at = begin + 1;
    }
  }
  if (rule.pending != nullptr) {
    for (const std::string& v : *rule.pending) {
      for (size_t at = text->find(v); at != std::string::npos; at = text->find(v, at + 1)) {
        spans.emplace_back(at, at + v.size());
      }
    }
  }
  if (spans.empty()) return;
  std::sort(spans.begin(), spans.end());
  std::string out;
  out.reserve(text->size());
  size_t copied = 0;
  for (size_t i = 0; i < spans.size();) {
    size_t begin = spans[i].first;
    size_t end = spans[i].second;
    for (++i; i < spans.size() && spans[i].first < end; ++i) end = std::max(end, spans[i].second);
    out.append(*text, copied, begin - copied);
    out.append(kSecretMask);
    copied = end;
  }
  out.append(*text, copied, std::string::npos);
  *text = std::move(out);
}

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// n hexadecimal digits at s[i], or -1.
int64_t HexAt(std::string_view s, size_t i, size_t n) {
  if (i + n > s.size()) return -1;
  int64_t v = 0;
  for (size_t k = i; k < i + n; ++k) {
    if (!IsHex(s[k])) return -1;
    char d = static_cast<char>(std::tolower(static_cast<unsigned char>(s[k])));
    v = v * 16 + (d <= '9' ? d - '0' : d - 'a' + 10);
  }
  return v;
}

// The double-quoted text (JSON or Go quoting) that starts at s[i]: the index
// after its closing quote, or npos when it does not close. *decoded gets its content.
size_t ReadQuoted(std::string_view s, size_t i, std::string* decoded) {
  decoded->clear();
  for (size_t k = i + 1; k < s.size(); ++k) {
    char c = s[k];
    if (c == '"') return k + 1;
    if (c != '\\') {
      decoded->push_back(c);
      continue;
    }
    if (++k >= s.size()) return std::string_view::npos;
    switch (char e = s[k]) {
      case 'n':
        decoded->push_back('\n');
        break;
      case 't':
        decoded->push_back('\t');
        break;
      case 'r':
        decoded->push_back('\r');
        break;
      case 'b':
        decoded->push_back('\b');
        break;
      case 'f':
        decoded->push_back('\f');
        break;
      case 'a':
        decoded->push_back('\a');
        break;
      case 'v':
        decoded->push_back('\v');
        break;
      case 'x':
      case 'u':
      case 'U': {
        size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        int64_t v = HexAt(s, k + 1, n);
        if (v < 0) {
          decoded->push_back('\\');
          decoded->push_back(e);
          break;
        }
        k += n;
        if (e == 'x') {
          decoded->push_back(static_cast<char>(v));
        } else {
          AppendRune(decoded, static_cast<char32_t>(v));
        }
        break;
      }
      default:
        decoded->push_back(e);  // \" \\ \/ and anything unknown
    }
  }
  return std::string_view::npos;
}

// Quotes text again, the way it was quoted: only quotes, backslashes and control
// characters are escaped.
std::string Requote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += "\\u00";
          out.push_back(kHex[(c >> 4) & 0xF]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

// The end of the JSON-like value at s[i] that a secret key's mask replaces: a
// quoted text, a balanced object or list, a number or a bool; npos for anything else.
size_t ValueEnd(std::string_view s, size_t i) {
  if (i >= s.size()) return std::string_view::npos;
  std::string scratch;
  char c = s[i];
  if (c == '"') return ReadQuoted(s, i, &scratch);
  if (c == '{' || c == '[') {
    int open = 0;
    for (size_t k = i; k < s.size(); ++k) {
      if (s[k] == '"') {
        k = ReadQuoted(s, k, &scratch);
        if (k == std::string_view::npos) return k;
        --k;
      } else if (s[k] == '{' || s[k] == '[') {
        ++open;
      } else if ((s[k] == '}' || s[k] == ']') && --open == 0) {
        return k + 1;
      }
    }
    return std::string_view::npos;
  }
  if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
    size_t k = i + 1;
    while (k < s.size() && (IsAlnum(s[k]) || s[k] == '.' || s[k] == '+' || s[k] == '-')) ++k;
    return k;
  }
  for (std::string_view word : {"true", "false"}) {
    if (s.substr(i, word.size()) == word &&
        (i + word.size() == s.size() || !IsAlnum(s[i + word.size()]))) {
      return i + word.size();
    }
  }
  return std::string_view::npos;
}

bool AlreadyMasked(std::string_view v) { return v == kSecretMask || v == "xxxxx"; }

// "scheme://userinfo@" at s[i]: the span of the userinfo, or false.
bool URLUserInfo(std::string_view s, size_t i, size_t* begin, size_t* end) {
  if (!std::isalpha(static_cast<unsigned char>(s[i]))) return false;
  size_t k = i + 1;
  while (k < s.size() && (IsAlnum(s[k]) || s[k] == '+' || s[k] == '.' || s[k] == '-')) ++k;
  if (s.substr(k, 3) != "://") return false;
  size_t a = k + 3;
  size_t z = a;
  while (z < s.size() &&
         std::string_view("/?#\"'\\<>` \t\r\n").find(s[z]) == std::string_view::npos) {
    ++z;
  }
  size_t at = s.substr(a, z - a).rfind('@');
  if (at == std::string_view::npos || at == 0) return false;
  *begin = a;
  *end = a + at;
  return true;
}

// "user:password@" at s[i] (a DSN's account part without a scheme): the span of the password.
bool DSNPassword(std::string_view s, size_t i, size_t* begin, size_t* end) {
  size_t k = i;
  while (k < s.size() &&
         (IsAlnum(s[k]) || std::string_view("._~%!$&*+-").find(s[k]) != std::string_view::npos)) {
    ++k;
  }
  if (k == i || k >= s.size() || s[k] != ':' || s.substr(i, k - i) == "mailto") return false;
  size_t p = k + 1;
  if (p < s.size() && s[p] == '/') return false;
  size_t z = p;
  while (z < s.size() && s[z] != '@' &&
         std::string_view("\"'\\ \t\r\n").find(s[z]) == std::string_view::npos) {
    ++z;
  }
  if (z >= s.size() || s[z] != '@' || z == p || z + 1 >= s.size() || IsSpace(s[z + 1])) {
    return false;
  }
  *begin = p;
  *end = z;
  return true;
}

// "key=value" at s[i] whose key names a secret: the span of the value.
bool SecretAssignment(std::string_view s, size_t i, size_t* begin, size_t* end) {
  if (!std::isalpha(static_cast<unsigned char>(s[i])) && s[i] != '_') return false;
  size_t k = i + 1;
  while (k < s.size() && (IsAlnum(s[k]) || s[k] == '_' || s[k] == '.' || s[k] == '-')) ++k;
  if (k >= s.size() || s[k] != '=' || (k + 1 < s.size() && s[k + 1] == '=')) return false;
  if (!IsSecretKey(s.substr(i, k - i))) return false;
  size_t v = k + 1;
  if (v < s.size() && s[v] == '\'') {
    size_t z = v + 1;
    while (z < s.size() && s[z] != '\'') z += s[z] == '\\' ? 2 : 1;
    if (z >= s.size()) return false;
    *begin = v + 1;
    *end = z;
    return true;
  }
  size_t z = v;
  while (z < s.size() && !IsSpace(s[z]) &&
         std::string_view("&\"'\\;,)]}<>").find(s[z]) == std::string_view::npos) {
    ++z;
  }
  *begin = v;
  *end = z;
  return z > v;
}

// values: whether the value rule runs on s (not needed where s is a quoted
// text without escapes: the level above sees it as it is).
std::string Mask(std::string_view s, int depth, const ValueRule& rule, bool values);

// Appends s[begin, end) masked, unless it is empty or masked already.
void AppendMasked(std::string* out, std::string_view part) {
  if (part.empty() || AlreadyMasked(part)) {
    out->append(part);
  } else {
    out->append(kSecretMask);
  }
}

std::string Mask(std::string_view s, int depth, const ValueRule& rule, bool values) {
  std::string out;
  out.reserve(s.size());
  std::string content;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      size_t end = ReadQuoted(s, i, &content);
      if (end == std::string_view::npos) {
        out.push_back(c);
        ++i;
        continue;
      }
      size_t colon = SkipSpace(s, end);
      if (colon < s.size() && s[colon] == ':') {
        if (IsSecretKey(content)) {
          size_t v = SkipSpace(s, colon + 1);
          size_t vend = ValueEnd(s, v);
          // A line cut inside the value: the rest of it is the secret.
          if (vend == std::string_view::npos && v < s.size() && s[v] == '"') vend = s.size();
          if (vend != std::string_view::npos) {
            out.append(s.substr(i, v - i));
            std::string value;
            if (s[v] == '"' && ReadQuoted(s, v, &value) != std::string_view::npos &&
                AlreadyMasked(value)) {
              out.append(s.substr(v, vend - v));
            } else {
              out.push_back('"');
              out.append(kSecretMask);
              out.push_back('"');
            }
            i = vend;
            continue;
          }
        }
      }
      // Anything else quoted (a key included: a quoted value before a colon looks
      // just like one) is masked inside.
      const bool escaped = s.substr(i, end - i).find('\\') != std::string_view::npos;
      std::string inner = depth < kMaxDepth ? Mask(content, depth + 1, rule, escaped) : content;
      if (inner != content) {
        out += Requote(inner);
      } else {
        out.append(s.substr(i, end - i));
      }
      i = end;
      continue;
    }
    const bool boundary = i == 0 || !(IsAlnum(s[i - 1]) || s[i - 1] == '_' || s[i - 1] == '.' ||
                                      s[i - 1] == '-' || s[i - 1] == '+');
    size_t b = 0;
    size_t e = 0;
    if (boundary && URLUserInfo(s, i, &b, &e)) {
      std::string_view info = s.substr(b, e - b);
      size_t colon = info.find(':');
      out.append(s.substr(i, b - i));
      if (colon == std::string_view::npos) {
        AppendMasked(&out, info);
      } else {
        out.append(info.substr(0, colon + 1));
        AppendMasked(&out, info.substr(colon + 1));
      }
      i = e;
      continue;
    }
    if (boundary && (SecretAssignment(s, i, &b, &e) || DSNPassword(s, i, &b, &e))) {
      out.append(s.substr(i, b - i));
      AppendMasked(&out, s.substr(b, e - b));
      i = e;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  // Quoted texts were decoded and searched on their own above, so a value
  // written with escapes is found too.
  if (values) ReplaceValues(rule, &out);
  return out;
}

}  // namespace

bool IsSecretKey(std::string_view key) {
  std::string lower(key);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::string_view kWords[] = {
      "password", "passwd",    "passphrase", "secret",        "token",
      "key",      "community", "credential", "authorization", "cookie"};
  for (std::string_view w : kWords) {
    if (lower.find(w) != std::string::npos) return true;
  }
  // A check's header member carries the header's value, whatever the header is
  // called: the read after an import logs it before any value is remembered.
  // "header_" alone names no header.
  if (lower.size() > 7 && lower.starts_with("header_")) return true;
  return lower == "webhook_url" || lower == "submission_url";
}

std::string MaskSecrets(std::string_view text) {
  return Mask(text, 0, Remembered().Rule(), /*values=*/true);
}

void RememberSecretValue(std::string_view value) {
  // A text of stars alone would be found again in the mask itself.
  if (value.size() < kMinSecretValueLength ||
      value.find_first_not_of('*') == std::string_view::npos) {
    return;
  }
  Remembered().Add(value);
}

void ForgetSecretValuesForTesting() { Remembered().Clear(); }

}  // namespace qv
