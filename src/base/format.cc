/*
 * Turns a format string and a list of tagged values into text, in the style of Go's fmt.
 * SprintfArgs scans the format once, takes the arguments in order and hands each to the helper its
 * verb calls for: Integer for numbers, GoQuote for quoted forms, ToText for the default form.
 * Misuse never fails: a missing argument, a wrong type or an unknown verb shows up in the output
 * as a "%!" text. Nothing is shared between calls.
 */
#include "base/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/utf8.h"

namespace qv {

namespace {

// digits is a minimum, not a limit; the widest 32-bit value takes eight, so buf has room to spare.
void AppendHex(std::string* out, const char* prefix, uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", digits, v);
  out->append(prefix);
  out->append(buf);
}

std::string ToText(const FmtArg& a);

// Elements go in unquoted, so the list {"a b"} and the list {"a", "b"} both print as [a b]; %q and
// %#v tell them apart.
std::string ListText(const std::vector<std::string>& l) {
  std::string out = "[";
  for (size_t i = 0; i < l.size(); ++i) {
    if (i) out += ' ';
    out += l[i];
  }
  return out + "]";
}

// std::map iterates in key order, so equal maps print the same text.
std::string MapText(const std::map<std::string, std::string>& m) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ' ';
    first = false;
    out += k + ":" + v;
  }
  return out + "]";
}

std::string QuotedList(const std::string& type_name, const std::vector<std::string>& l) {
  std::string out = type_name + "{";
  for (size_t i = 0; i < l.size(); ++i) {
    if (i) out += ", ";
    out += GoQuote(l[i]);
  }
  return out + "}";
}

std::string QuotedMap(const std::string& type_name, const std::map<std::string, std::string>& m) {
  std::string out = type_name + "{";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ", ";
    first = false;
    out += GoQuote(k) + ":" + GoQuote(v);
  }
  return out + "}";
}

// The last branch takes TypedMap by elimination. A type added to FmtArg::Variant would land there
// too, so give it a branch of its own.
std::string ToText(const FmtArg& a) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>)
          return v;
        else if constexpr (std::is_same_v<T, bool>)
          return v ? "true" : "false";
        else if constexpr (std::is_same_v<T, int64_t>)
          return std::to_string(v);
        else if constexpr (std::is_same_v<T, uint64_t>)
          return std::to_string(v);
        else if constexpr (std::is_same_v<T, double>)
          return FormatFloat(v);
        else if constexpr (std::is_same_v<T, Status>)
          return v.ok() ? "<nil>" : v.message();
        else if constexpr (std::is_same_v<T, std::vector<std::string>>)
          return ListText(v);
        else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>)
          return MapText(v);
        else if constexpr (std::is_same_v<T, TypedList>)
          return ListText(v.values);
        else
          return MapText(v.values);
      },
      a.value());
}

// Applies the width itself, since zero padding has to go between the sign and the digits. An
// argument that is no integer comes back as an error text without padding, such as %!d(bool=true).
std::string Integer(const FmtArg& a, int base, int width, bool zero_pad, std::string_view verb) {
  int64_t si = 0;
  uint64_t ui = 0;
  bool is_signed = false;
  if (auto p = std::get_if<int64_t>(&a.value())) {
    si = *p;
    is_signed = true;
  } else if (auto q = std::get_if<uint64_t>(&a.value())) {
    ui = *q;
  } else if (auto b = std::get_if<bool>(&a.value())) {
    return std::string("%!") + std::string(verb) + "(bool=" + (*b ? "true" : "false") + ")";
  } else {
    return std::string("%!") + std::string(verb) + "(" + ToText(a) + ")";
  }
  bool neg = is_signed && si < 0;
  // Negated as unsigned because the smallest int64_t has no positive counterpart; 0 minus its
  // unsigned form is 2^63, the right magnitude.
  uint64_t mag = is_signed ? (neg ? 0 - static_cast<uint64_t>(si) : static_cast<uint64_t>(si)) : ui;
  char buf[72];
  auto res = std::to_chars(buf, buf + sizeof buf, mag, base);
  std::string digits(buf, res.ptr);
  std::string sign = neg ? "-" : "";
  int pad = width - static_cast<int>(digits.size() + sign.size());
  if (pad > 0) {
    // For -5 and width 4, pad is 2: zeros give "-005", spaces give "  -5".
    if (zero_pad) return sign + std::string(pad, '0') + digits;
    return std::string(pad, ' ') + sign + digits;
  }
  return sign + digits;
}

}  // namespace

std::string GoQuote(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    char32_t r = 0;
    size_t n = DecodeRune(s, i, &r);
    // A byte that does not decode is escaped alone and the scan moves on by one, so valid text
    // right after it is still read as characters.
    if (n == 0) {
      AppendHex(&out, "\\x", static_cast<unsigned char>(s[i]), 2);
      ++i;
      continue;
    }
    switch (r) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        // Control characters without a short escape of their own end here, such as 0x01 as \x01.
        if (r < 0x20 || r == 0x7F) {
          AppendHex(&out, "\\x", r, 2);
        } else if ((r >= 0x80 && r < 0xA0) || r == 0xAD || r == 0xFEFF) {
          // These characters are invisible when printed; the largest is 0xFEFF, so four digits are
          // enough.
          AppendHex(&out, "\\u", r, 4);
        } else {
          // Copies the source bytes instead of encoding r again, so the text stays byte for byte
          // the same.
          out.append(s.substr(i, n));
        }
    }
    i += n;
  }
  return out + "\"";
}

std::string FormatFloat(double d) {
  // Handled first because to_chars would spell these values "nan" and "inf".
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Without a format or precision, to_chars writes the fewest digits that read back as d, whatever
  // the locale.
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, res.ptr);
  // Go prints large and small magnitudes with an exponent of at least two digits (1e+21).
  auto e = s.find('e');
  // An exponent that already has a sign and two digits, as in 5e-07, is taken apart and put
  // together unchanged.
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    char sign = '+';
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) {
      sign = exp[0];
      exp = exp.substr(1);
    }
    if (exp.size() < 2) exp = "0" + exp;
    s = mant + "e" + sign + exp;
  }
  return s;
}

// Each pass of the loop handles one plain byte or one whole directive: flags, width, precision,
// verb. On leaving the inner loops i stands on the verb, and the loop's own ++i steps over it.
std::string SprintfArgs(std::string_view format, const std::vector<FmtArg>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    ++i;
    bool plus = false, sharp = false, zero = false;
    // A zero counts as a flag only before the width: "%05d" sets zero and width 5, while in "%10d"
    // the 1 ends this loop and the 0 belongs to the width.
    for (; i < format.size(); ++i) {
      if (format[i] == '+')
        plus = true;
      else if (format[i] == '#')
        sharp = true;
      else if (format[i] == '0')
        zero = true;
      else
        break;
    }
    int width = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9')
      width = width * 10 + (format[i++] - '0');
    // -1 means none was given, which %f turns into six places; "%.f" gives 0. The other verbs read
    // past a precision without using it.
    int precision = -1;
    if (i < format.size() && format[i] == '.') {
      ++i;
      precision = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9')
        precision = precision * 10 + (format[i++] - '0');
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[i];
    // Tested before an argument is taken, so "%%" uses none up.
    if (verb == '%') {
      out += '%';
      continue;
    }
    std::string verb_s(1, verb);
    if (next >= args.size()) {
      out += "%!" + verb_s + "(MISSING)";
      continue;
    }
    const FmtArg& a = args[next++];
    std::string piece;
    switch (verb) {
      case 'd':
        piece = Integer(a, 10, width, zero, verb_s);
        // The width is spent; clearing it keeps the common padding below off Integer's error
        // texts.
        width = 0;
        break;
      case 'x':
        if (auto s = std::get_if<std::string>(&a.value())) {
          // A text prints two digits for each byte, so "hi" gives 6869; its width is left to the
          // common padding.
          for (unsigned char ch : *s) AppendHex(&piece, "", ch, 2);
        } else {
          piece = Integer(a, 16, width, zero, verb_s);
          width = 0;
        }
        break;
      case 't':
        if (auto b = std::get_if<bool>(&a.value()))
          piece = *b ? "true" : "false";
        else
          piece = "%!t(" + ToText(a) + ")";
        break;
      case 'f': {
        double d = 0;
        if (auto p = std::get_if<double>(&a.value()))
          d = *p;
        else if (auto q = std::get_if<int64_t>(&a.value())) {
          piece = "%!f(int=" + std::to_string(*q) + ")";
          break;
        } else {
          piece = "%!f(" + ToText(a) + ")";
          break;
        }
        // The largest double has 309 digits before the point, so with a sign and six places it
        // takes 317 characters. snprintf cuts off whatever goes beyond the buffer.
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.*f", precision < 0 ? 6 : precision, d);
        piece = buf;
        break;
      }
      case 'q':
        if (auto l = std::get_if<std::vector<std::string>>(&a.value())) {
          piece = "[";
          for (size_t k = 0; k < l->size(); ++k) {
            if (k) piece += ' ';
            piece += GoQuote((*l)[k]);
          }
          piece += "]";
        } else if (auto tl = std::get_if<TypedList>(&a.value())) {
          piece = "[";
          for (size_t k = 0; k < tl->values.size(); ++k) {
            if (k) piece += ' ';
            piece += GoQuote(tl->values[k]);
          }
          piece += "]";
        } else {
          // Anything but a list is quoted as a whole in its default form: the number 5 gives "5"
          // with the quotes.
          piece = GoQuote(ToText(a));
        }
        break;
      case 'v':
        // Only texts, lists and maps have a source-like form; numbers, bools and errors print as
        // with plain %v.
        if (sharp) {
          const auto& v = a.value();
          if (auto s = std::get_if<std::string>(&v))
            piece = GoQuote(*s);
          else if (auto l = std::get_if<std::vector<std::string>>(&v))
            piece = QuotedList("[]string", *l);
          else if (auto m = std::get_if<std::map<std::string, std::string>>(&v))
            piece = QuotedMap("map[string]string", *m);
          else if (auto tl = std::get_if<TypedList>(&v))
            piece = QuotedList(tl->type_name, tl->values);
          else if (auto tm = std::get_if<TypedMap>(&v))
            piece = QuotedMap(tm->type_name, tm->values);
          else
            piece = ToText(a);
        } else {
          (void)plus;  // %+v of an error is its message, as %v is
          piece = ToText(a);
        }
        break;
      case 's':
      default:
        if (verb != 's') {
          // An unknown verb still uses up its argument, so the verbs after it keep theirs.
          piece = "%!" + verb_s + "(" + ToText(a) + ")";
        } else {
          piece = ToText(a);
        }
        break;
    }
    // Pads on the left with spaces, even under the 0 flag. Width counts bytes, so a two-byte
    // character fills two places.
    if (width > static_cast<int>(piece.size()))
      piece = std::string(width - piece.size(), ' ') + piece;
    out += piece;
  }
  return out;
}

std::string Abbreviated(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // text[cut] is the first byte dropped, and it exists because text is longer than limit. For
  // "abcé" (5 bytes) and limit 4 it is the second byte of é, so cut moves back to 3 and the result
  // is "abc... (5 bytes)".
  size_t cut = limit;
  // Back up over continuation bytes so the prefix ends on a whole character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // The count is of the whole text, and this suffix comes on top of limit.
  return Sprintf("%s... (%d bytes)", text.substr(0, cut), text.size());
}

}  // namespace qv
