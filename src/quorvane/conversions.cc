/*
 * Turns framework values into lists of optional texts and back, and compares values by the text
 * they reduce to. Both flattenSet forms end in flattenList, which does the filtering.
 * trimUnicodeSpace walks a text with decodeRune and isUnicodeSpace; suppressWhitespace applies it
 * to a Value, and sameTrimmed compares two such results.
 */
#include "quorvane/conversions.h"

#include <cstdint>

#include "base/utf8.h"

namespace quorvane {

using framework::Value;

namespace {

// The rune at s[i] and its length; an invalid byte is one byte long and reads
// as no rune at all (-1).
size_t decodeRune(std::string_view s, size_t i, int32_t* r) {
  char32_t rune = 0;
  size_t n = qv::DecodeRune(s, i, &rune);
  *r = n == 0 ? -1 : static_cast<int32_t>(rune);
  // The second loop of trimUnicodeSpace steps over a bad byte by this length, so a zero here would
  // keep it from ending.
  return n == 0 ? 1 : n;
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
      // The -1 of an invalid byte fails the lower bound and so counts as text.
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
  // For a text of white space alone, begin is already s.size() and end stays equal to it, which
  // gives "". For "  a b " begin is 2 and end moves to 3, then 5, so the inner space survives in
  // "a b".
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
  // A value of another kind is compared by its debug text, untrimmed.
  if (v.kind() != Value::Kind::kString) return v.IsNull() ? std::string() : v.DebugString();
  return trimUnicodeSpace(v.AsString());
}

framework::EquivalentFunc sameAsRead(std::function<std::string(const Value&)> read) {
  return [read = std::move(read)](const Value& a, const Value& b) {
    // The null is replaced before the call, so read is never handed one from here.
    auto form = [&read](const Value& v) { return read(v.IsNull() ? Value("") : v); };
    return form(a) == form(b);
  };
}

bool sameTrimmed(const Value& a, const Value& b) {
  return suppressWhitespace(a.IsNull() ? Value("") : a) ==
         suppressWhitespace(b.IsNull() ? Value("") : b);
}

}  // namespace quorvane
