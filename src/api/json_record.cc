/*
 * Writes and reads the basic pieces of JSON that the codec templates in api/json_record.h assemble
 * into whole records. The Append functions add compact text to the end of the caller's string;
 * when a list or object fails midway, the part already written stays in it, so the string is
 * usable only after an OK status. Reading starts in Parse, which turns text into a tree of limited
 * depth, and the Read functions then take single values out of that tree. The Path handed to the
 * readers that can fail supplies the member name for their messages.
 */
#include "api/json_record.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/format.h"
#include "base/utf8.h"

namespace api::json {

namespace {

// Replies nest open-typed values freely; the codecs recurse, so bound the depth.
constexpr int kMaxDepth = 512;

// Writes v by recursion, one depth step per enclosing list or object. A value inside 512
// containers is still written, one inside 513 is refused, which keeps the stack bounded for values
// built in memory that never went through Parse.
Status AppendOpenValueAt(std::string* out, const OpenValue& v, int depth) {
  if (depth > kMaxDepth) return Status::Error("json: unsupported value: nested too deeply");
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out->append("null");
      return Status::OK();
    case nlohmann::json::value_t::boolean:
      out->append(v.get<bool>() ? "true" : "false");
      return Status::OK();
    case nlohmann::json::value_t::number_integer:
      AppendInt(out, v.get<int64_t>());
      return Status::OK();
    case nlohmann::json::value_t::number_unsigned:
      AppendUint(out, v.get<uint64_t>());
      return Status::OK();
    case nlohmann::json::value_t::number_float:
      return AppendFloat(out, v.get<double>(), 64);
    case nlohmann::json::value_t::string:
      AppendString(out, v.get_ref<const std::string&>());
      return Status::OK();
    case nlohmann::json::value_t::array: {
      out->push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out->push_back(',');
        first = false;
        QV_RETURN_IF_ERROR(AppendOpenValueAt(out, e, depth + 1));
      }
      out->push_back(']');
      return Status::OK();
    }
    case nlohmann::json::value_t::object: {
      out->push_back('{');
      bool first = true;
      // The library's default object type keeps its keys sorted, so members come out in key order,
      // not in the order they were inserted.
      for (const auto& [k, e] : v.items()) {
        if (!first) out->push_back(',');
        first = false;
        AppendString(out, k);
        out->push_back(':');
        QV_RETURN_IF_ERROR(AppendOpenValueAt(out, e, depth + 1));
      }
      out->push_back('}');
      return Status::OK();
    }
    case nlohmann::json::value_t::binary:
      break;
  }
  return Status::Error("json: unsupported value: binary data");
}

// Reply numbers in open-typed values are held as floats, whatever form they came in.
void NumbersToFloat(nlohmann::json& v) {
  // is_number_integer() is true for unsigned numbers too, so the inner test picks the right
  // getter; reading 18446744073709551615 as int64_t would turn it into -1. Integers beyond 2^53
  // may be rounded: 9007199254740993 becomes 9007199254740992.
  if (v.is_number_integer()) {
    v = v.is_number_unsigned() ? static_cast<double>(v.get<uint64_t>())
                               : static_cast<double>(v.get<int64_t>());
  } else if (v.is_array() || v.is_object()) {
    for (auto& e : v) NumbersToFloat(e);
  }
}

}  // namespace

// The dot goes only between parts: Push("metrics"), PushIndex(0), Push("tags") builds
// metrics[0].tags. Callers note size() before a push and hand it to Pop afterwards, which cuts the
// text back to that length.
void Path::Push(std::string_view key) {
  if (!text_.empty()) text_.push_back('.');
  text_.append(key);
}

void Path::PushIndex(size_t i) {
  text_.push_back('[');
  text_.append(std::to_string(i));
  text_.push_back(']');
}

Status Path::Fail(std::string_view what) const {
  // An empty path means the failing value is the root of the document, so there is no member to
  // name.
  if (text_.empty()) return Status::Error("json: " + std::string(what));
  return Status::Error("json: member " + qv::GoQuote(text_) + ": " + std::string(what));
}

std::string_view KindName(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "bool";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "number";
    case nlohmann::json::value_t::string:
      return "text";
    case nlohmann::json::value_t::array:
      return "list";
    case nlohmann::json::value_t::object:
      return "object";
    default:
      return "unknown value";
  }
}

std::string Describe(const nlohmann::json& v) {
  if (v.is_number()) return v.dump();
  if (v.is_string()) {
    // Messages stay short whatever the reply holds.
    const std::string& s = v.get_ref<const std::string&>();
    if (s.size() > 64) return "text " + qv::GoQuote(s.substr(0, 64)) + "...";
    return "text " + qv::GoQuote(s);
  }
  return std::string(KindName(v));
}

void AppendString(std::string* out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out->push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      char32_t rune = 0;
      size_t n = qv::DecodeRune(s, i, &rune);
      if (n == 0) {
        out->append("\\ufffd");
        i += 1;
      } else {
        out->append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default:
        if (c < 0x20) {
          out->append("\\u00");
          out->push_back(kHex[c >> 4]);
          out->push_back(kHex[c & 0xF]);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out->push_back('"');
}

Status AppendFloat(std::string* out, double v, int bits) {
  // Narrowing comes before the finite check, so a double too large for a float turns infinite here
  // and is refused instead of being written.
  if (bits == 32) v = static_cast<float>(v);
  if (!std::isfinite(v)) {
    return Status::Error(std::string("json: unsupported value: ") +
                         (std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf")));
  }
  double abs = std::fabs(v);
  bool exponent = false;
  if (abs != 0) {
    if (bits == 64) {
      exponent = abs < 1e-6 || abs >= 1e21;
    } else {
      // The limits are compared in float precision, so that a 32-bit value at the edge is judged
      // against the float nearest to 1e-6 or 1e21.
      float f = static_cast<float>(abs);
      exponent = f < 1e-6f || f >= 1e21f;
    }
  }
  char buf[128];
  std::chars_format fmt = exponent ? std::chars_format::scientific : std::chars_format::fixed;
  // Without a precision argument to_chars gives the shortest digits that read back as the same
  // value. The float overload matters: 0.1f gives 0.1, while the same value as a double would give
  // 0.10000000149011612. Fixed form is used only below 1e21, so the buffer has ample room.
  std::to_chars_result r = bits == 32
                               ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), fmt)
                               : std::to_chars(buf, buf + sizeof buf, v, fmt);
  std::string text(buf, r.ptr);
  if (exponent) {
    // e-07 reads better as e-7.
    size_t n = text.size();
    // to_chars writes at least two exponent digits. Only a negative exponent with a leading zero
    // is shortened: 1e-07 becomes 1e-7, while 1e-10 and 1e+21 stay as they are.
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      text.erase(n - 2, 1);
    }
  }
  out->append(text);
  return Status::OK();
}

void AppendInt(std::string* out, int64_t v) { out->append(std::to_string(v)); }
void AppendUint(std::string* out, uint64_t v) { out->append(std::to_string(v)); }

Status AppendOpenValue(std::string* out, const OpenValue& v) {
  return AppendOpenValueAt(out, v, 0);
}

Status ReadString(const nlohmann::json& v, std::string& out, Path& path) {
  if (!v.is_string()) return path.Fail("want text, got " + Describe(v));
  out = v.get<std::string>();
  return Status::OK();
}

Status ReadBool(const nlohmann::json& v, bool& out, Path& path) {
  if (!v.is_boolean()) return path.Fail("want a bool, got " + Describe(v));
  out = v.get<bool>();
  return Status::OK();
}

// The parser stores non-negative integers as unsigned and negative ones as signed, hence two
// branches. The unsigned branch tests only max, which relies on min being zero or less and max not
// being negative. On failure out keeps its old value.
Status ReadInt(const nlohmann::json& v, int64_t& out, int64_t min, int64_t max, Path& path) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(max)) return path.Fail("number " + v.dump() + " out of range");
    out = static_cast<int64_t>(u);
    return Status::OK();
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if (i < min || i > max) return path.Fail("number " + v.dump() + " out of range");
    out = i;
    return Status::OK();
  }
  return path.Fail("want an integer, got " + Describe(v));
}

// A parsed -1 is held as signed and 1.0 as a float, so both fail with the kind message, not the
// range one.
Status ReadUint(const nlohmann::json& v, uint64_t& out, uint64_t max, Path& path) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > max) return path.Fail("number " + v.dump() + " out of range");
    out = u;
    return Status::OK();
  }
  return path.Fail("want an unsigned integer, got " + Describe(v));
}

Status ReadFloat(const nlohmann::json& v, double& out, int bits, Path& path) {
  if (!v.is_number()) return path.Fail("want a number, got " + Describe(v));
  double d = v.get<double>();
  // Only overflow is refused, so that the caller's later cast to float stays in range; digits a
  // float cannot hold are simply rounded away by that cast.
  if (bits == 32 && std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
    return path.Fail("number " + v.dump() + " out of range");
  }
  out = d;
  return Status::OK();
}

Status ReadOpenValue(const nlohmann::json& v, OpenValue& out) {
  out = v;
  NumbersToFloat(out);
  return Status::OK();
}

Status ReadNumberText(const nlohmann::json& v, nlohmann::json& number, Path& path) {
  if (!v.is_string()) return path.Fail("want a number in text form, got " + Describe(v));
  const std::string& s = v.get_ref<const std::string&>();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  // The JSON parser skips surrounding blanks, so " 5" would pass as 5 without this check.
  if (!s.empty() && !blank(s.front()) && !blank(s.back())) {
    // With exceptions off, malformed text such as "01" or "+5" gives a discarded value, which
    // is_number() rejects along with valid non-numbers such as "true". number is overwritten even
    // when the call fails.
    number = nlohmann::json::parse(s, nullptr, /*allow_exceptions=*/false);
    if (number.is_number()) return Status::OK();
  }
  return path.Fail("want a number in text form, got " + Describe(v));
}

Status ReadSeverityKey(const std::string& key, uint8_t& out, Path& path) {
  unsigned value = 0;
  const char* end = key.data() + key.size();
  auto [ptr, ec] = std::from_chars(key.data(), end, value);
  // ptr must reach the end, or "12x" would pass as 12. Parsing into a wider type than uint8_t lets
  // 256 be refused instead of wrapping to 0. Leading zeros are accepted, so "007" gives 7.
  if (key.empty() || ec != std::errc() || ptr != end || value > 255) {
    return path.Fail("want a severity from 0 to 255 as key, got " + qv::GoQuote(key));
  }
  out = static_cast<uint8_t>(value);
  return Status::OK();
}

Result<nlohmann::json> Parse(std::string_view text) {
  bool too_deep = false;
  // Returning false makes the parser drop the element but does not stop it or raise an error. The
  // flag records that this happened; without the check after parsing, a reply with its deep parts
  // missing would be returned as a success.
  nlohmann::json::parser_callback_t bound = [&too_deep](int depth, nlohmann::json::parse_event_t,
                                                        nlohmann::json&) {
    if (depth > kMaxDepth) too_deep = true;
    return !too_deep;
  };
  try {
    nlohmann::json v = nlohmann::json::parse(text.begin(), text.end(), bound);
    if (too_deep) return Status::Error("json: reply nested too deeply");
    return v;
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what.front() == '[') {
      size_t close = what.find("] ");
      if (close != std::string::npos) what = what.substr(close + 2);
    }
    return Status::Error("json: " + what);
  }
}

}  // namespace api::json
