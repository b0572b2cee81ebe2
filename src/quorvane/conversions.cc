#include "quorvane/conversions.h"

#include <cstdint>

namespace quorvane {

using framework::Value;

namespace {

// Decodes one UTF-8 rune at s[i]; returns its length (1 for an invalid byte,
// which then reads as no rune at all: *r = -1).
size_t decodeRune(std::string_view s, size_t i, int32_t* r) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  *r = -1;
  if (c < 0x80) {
    *r = c;
    return 1;
  }
  size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 1;
  int32_t v = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 1;
    v = (v << 6) | (cc & 0x3F);
  }
  *r = v;
  return len;
}

bool isUnicodeSpace(int32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace

std::vector<std::optional<std::string>> flattenList(const Value::List& l) {
  std::vector<std::optional<std::string>> out;
  out.reserve(l.size());
  for (const Value& v : l) {
    if (v.kind() == Value::Kind::kString && !v.AsString().empty()) out.emplace_back(v.AsString());
  }
  return out;
}

std::vector<std::optional<std::string>> flattenSet(const framework::Set& s) {
  return flattenList(s.List());
}

std::vector<std::optional<std::string>> flattenSet(const Value& v) {
  if (v.kind() == Value::Kind::kSet) return flattenSet(v.AsSet());
  if (v.kind() == Value::Kind::kList) return flattenList(v.AsList());
  return {};
}

std::vector<std::string> derefStringList(const std::vector<std::optional<std::string>>& l) {
  std::vector<std::string> out;
  out.reserve(l.size());
  for (const auto& s : l) {
    if (s) out.push_back(*s);
  }
  return out;
}

Value::List stringListToSet(const std::vector<std::string>& l, const schemaAttr& attrName) {
  Value::List out;
  out.reserve(l.size());
  for (const auto& s : l) out.emplace_back(Value::Map{{attrName, Value(s)}});
  return out;
}

Value indirect(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }

Value indirect(const Value& v) { return v; }

Value textOrEmpty(const std::optional<std::string>& s) { return Value(s.value_or("")); }

std::string trimUnicodeSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    int32_t r;
    size_t n = decodeRune(s, begin, &r);
    if (!isUnicodeSpace(r)) break;
    begin += n;
  }
  size_t end = begin;
  // Scan forward, remembering where the last non-space rune ended.
  for (size_t i = begin; i < s.size();) {
    int32_t r;
    size_t n = decodeRune(s, i, &r);
    i += n;
    if (!isUnicodeSpace(r)) end = i;
  }
  return std::string(s.substr(begin, end - begin));
}

std::string suppressWhitespace(const Value& v) {
  if (v.kind() != Value::Kind::kString) return v.IsNull() ? std::string() : v.DebugString();
  return trimUnicodeSpace(v.AsString());
}

framework::EquivalentFunc sameAsRead(std::function<std::string(const Value&)> read) {
  return [read = std::move(read)](const Value& a, const Value& b) {
    auto form = [&read](const Value& v) { return read(v.IsNull() ? Value("") : v); };
    return form(a) == form(b);
  };
}

bool sameTrimmed(const Value& a, const Value& b) {
  return suppressWhitespace(a.IsNull() ? Value("") : a) ==
         suppressWhitespace(b.IsNull() ? Value("") : b);
}

}  // namespace quorvane
