/*
 * Converts between the framework's untyped values and texts, identifiers and schema entries, and
 * writes the diagnostic log line. The log sink is the one piece of shared state that changes;
 * logLine and setLogSinkForTesting reach it under one mutex. The state functions return a text
 * even for a value of the wrong kind or one that does not parse, so the failure shows in the text
 * itself. The duration functions build on parseDuration, and the trimming functions on the rune
 * decoder.
 */
#include "quorvane/utils.h"

#include <re2/re2.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <utility>

#include "base/format.h"
#include "base/mask.h"
#include "framework/schema_values.h"
#include "quorvane/duration.h"
#include "quorvane/url.h"

namespace quorvane {

using framework::Value;

namespace {

// The mutex is created on first use and never freed, so a line logged while static objects are
// being destroyed still finds it. logSink keeps its function in the same way.
std::mutex& logMu() {
  static auto* const mu = new std::mutex;
  return *mu;
}

std::function<void(const std::string&)>& logSink() {
  static auto* const sink = new std::function<void(const std::string&)>;
  return *sink;
}

// Decodes one UTF-8 rune at s[i]; returns its length (1 for an invalid byte,
// which then reads as no rune at all: *r = -1).
size_t decodeRune(std::string_view s, size_t i, int32_t* r) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  *r = -1;
  if (c < 0x80) {
    *r = c;
    return 1;
  }
  // The lead byte gives the length: 0xE3 & 0xF0 is 0xE0, so three bytes. A stray continuation byte
  // gives 0. That case, and a sequence cut off by the end of the text, are reported as one invalid
  // byte, so the caller goes on at the next byte.
  size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 1;
  // The shifted mask keeps the value bits of the lead byte, 0x0F for three bytes. E3 80 80 starts
  // as 3 and gains six bits with each further byte, which ends at 0x3000.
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
      // The -1 that decodeRune gives for an invalid byte matches no case and lies outside this
      // range, so such a byte ends the trimming.
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace

// The line is written with the mutex held, so lines from several threads do not mix. A sink runs
// under that same lock and must not call logLine or setLogSinkForTesting, as the mutex is not
// recursive.
void logLine(const std::string& raw) {
  // Lines may quote check configs and reply bodies: the masking rule applies to all.
  const std::string line = qv::MaskSecrets(raw);
  std::lock_guard<std::mutex> lock(logMu());
  if (logSink()) {
    logSink()(line);
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // With a four-digit year the stamp takes 20 characters and a terminator, so it fits.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string out = stamp + line;
  if (out.empty() || out.back() != '\n') out += '\n';
  std::fputs(out.c_str(), stderr);
}

void setLogSinkForTesting(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(logMu());
  logSink() = std::move(sink);
}

framework::SchemaMap convertToHelperSchema(const attrDescrs& table,
                                           const framework::SchemaMap& attributes) {
  framework::SchemaMap out;
  for (const auto& [name, schema] : attributes) {
    auto it = table.find(name);
    if (it != table.end()) {
      // A null schema pointer is skipped here but still goes into the result under its name.
      if (schema) schema->Description = it->second;
    } else {
      logLine(qv::Sprintf("[WARN] PROVIDER BUG: Unable to find description for attr %q", name));
    }
    out.emplace(name, schema);
  }
  return out;
}

// Every entry of the result holds a text, so derefStringList drops nothing from it.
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

// Duplicate texts stay separate entries in the returned list.
Value::List stringListToSet(const std::vector<std::string>& l, const schemaAttr& attrName) {
  Value::List out;
  out.reserve(l.size());
  for (const auto& s : l) out.emplace_back(Value::Map{{attrName, Value(s)}});
  return out;
}

Value indirect(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }

Value indirect(const Value& v) { return v; }

Value textOrEmpty(const std::optional<std::string>& s) { return Value(s.value_or("")); }

std::shared_ptr<framework::Schema> computedAttr(const attrDescrs& table, const std::string& name,
                                                framework::ValueType type) {
  framework::Schema s;
  s.Type = type;
  s.Computed = true;
  auto it = table.find(name);
  if (it != table.end()) s.Description = it->second;
  return framework::NewSchema(std::move(s));
}

std::string trimUnicodeSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    int32_t r;
    size_t n = decodeRune(s, begin, &r);
    if (!isUnicodeSpace(r)) break;
    begin += n;
  }
  // end starts at begin, so a text of white space alone gives an empty result. For " a b " begin
  // is 1; end moves to 2, stays there over the inner space and moves to 4, which leaves "a b".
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

// Null gives empty text, while any other value that is not a text gives its debug form.
std::string suppressWhitespace(const Value& v) {
  if (v.kind() != Value::Kind::kString) return v.IsNull() ? std::string() : v.DebugString();
  return trimUnicodeSpace(v.AsString());
}

std::string normalizeTimeDurationStringToSeconds(const Value& v) {
  if (v.kind() != Value::Kind::kString) {
    return qv::Sprintf("<unable to normalize duration on %s>", goSyntax(v));
  }
  auto d = parseDuration(v.AsString());
  if (!d.ok()) {
    return qv::Sprintf("<unable to normalize time duration %s: %v>", v.AsString(), d.status());
  }
  // The integer division drops the fraction: "1500ms" gives "1s" and "900ms" gives "0s".
  return qv::Sprintf("%ds", *d / kSecond);
}

std::string secondsText(float seconds) {
  char buf[64];
  // Without a precision argument, to_chars picks the fewest digits that read back as the same
  // float, so 0.1f gives "0.1". It must be given the float itself, since the same number as a
  // double would need more digits.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed);
  if (ec != std::errc()) return qv::Sprintf("%fs", static_cast<double>(seconds));
  return std::string(buf, end) + "s";
}

std::string normalizeTimeDurationStringToFractionalSeconds(const Value& v) {
  if (v.kind() != Value::Kind::kString) {
    return qv::Sprintf("<unable to normalize duration on %s>", goSyntax(v));
  }
  auto d = parseDuration(v.AsString());
  if (!d.ok()) {
    return qv::Sprintf("<unable to normalize time duration %s: %v>", v.AsString(), d.status());
  }
  // The division runs in double and is narrowed to single precision once, at the end, so 2500ms
  // becomes 2.5 and then "2.5s".
  return secondsText(static_cast<float>(static_cast<double>(*d) / static_cast<double>(kSecond)));
}

// "60s" and "1m" count as equal. When either text does not parse the difference is kept, even if
// both texts are the same.
bool suppressEquivalentTimeDurations(const std::string&, const std::string& oldValue,
                                     const std::string& newValue, const framework::ResourceData*) {
  auto o = parseDuration(oldValue);
  auto n = parseDuration(newValue);
  return o.ok() && n.ok() && *o == *n;
}

qv::Result<int64_t> failoverGroupCIDToID(const std::optional<std::string>& cid) {
  static const RE2* const re = new RE2("^/contact_group/([0-9]+)$");
  // An absent CID is treated as empty text, which does not match, so it gets the same error with
  // "" quoted.
  std::string text = cid.value_or("");
  std::string digits;
  if (!RE2::FullMatch(text, *re, &digits)) {
    return qv::Errorf("Did not find a valid contact_group ID in the CID %q", text);
  }
  // strtoll sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure. The pattern lets only digits through, which leaves overflow as the one case to
  // test, as with 9223372036854775808.
  errno = 0;
  char* end = nullptr;
  long long id = std::strtoll(digits.c_str(), &end, 10);
  if (errno == ERANGE) {
    return qv::Status::Error(
        qv::Sprintf("invalid contact_group ID: unable to find an ID in %q: ", text) +
        qv::Sprintf("parsing %q: value out of range", digits));
  }
  return static_cast<int64_t>(id);
}

std::string failoverGroupIDToCID(int64_t id) {
  if (id == 0) return "";
  return qv::Sprintf("/contact_group/%d", id);
}

qv::Result<std::vector<std::shared_ptr<framework::ResourceData>>> importStatePassthroughUnescape(
    std::shared_ptr<framework::ResourceData> d, const framework::Meta&) {
  auto id = pathUnescape(d->Id());
  // The resource is changed in place and handed back, so other holders of the pointer see the new
  // identifier too: "a%2Fb" becomes "a/b".
  d->SetId(id.ok() ? *id : std::string());
  return std::vector<std::shared_ptr<framework::ResourceData>>{std::move(d)};
}

std::shared_ptr<framework::Importer> importerPassthroughUnescape() {
  auto imp = std::make_shared<framework::Importer>();
  imp->State = importStatePassthroughUnescape;
  return imp;
}

// Calls itself for the elements of lists, sets and maps. Texts and map keys are quoted, so a comma
// or brace inside a text cannot be mistaken for the surrounding syntax.
std::string goSyntax(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return "<nil>";
    case Value::Kind::kUnknown:
      return "<unknown>";
    case Value::Kind::kBool:
    case Value::Kind::kInt:
    case Value::Kind::kFloat:
      return framework::PrimitiveText(v);
    case Value::Kind::kString:
      return qv::GoQuote(v.AsString());
    case Value::Kind::kList:
    case Value::Kind::kSet: {
      std::vector<Value> items = v.kind() == Value::Kind::kList ? v.AsList() : v.AsSet().List();
      std::string out = v.kind() == Value::Kind::kList ? "[]interface {}{" : "&framework.Set{";
      for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += goSyntax(items[i]);
      }
      return out + "}";
    }
    case Value::Kind::kMap: {
      std::string out = "map[string]interface {}{";
      bool first = true;
      for (const auto& [k, e] : v.AsMap()) {
        if (!first) out += ", ";
        first = false;
        out += qv::GoQuote(k) + ":" + goSyntax(e);
      }
      return out + "}";
    }
  }
  return "<nil>";
}

}  // namespace quorvane
