/*
 * Turns duration texts into nanosecond counts and back. Parsing works on a shrinking view of the
 * text: each round takes a number, an optional fraction and a unit off the front and adds their
 * product to a running sum. Printing builds the text from its end, inserting larger units before
 * smaller ones. Both work on unsigned magnitudes and handle the sign separately.
 */
#include "quorvane/duration.h"

#include <limits>
#include <utility>

namespace quorvane {

namespace {

// Magnitudes are held in uint64_t but capped at this value; the spare bit lets an overflow show as
// a larger number instead of a wrapped one.
constexpr uint64_t kMaxInt64 = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

qv::Status invalid(std::string_view orig) {
  return qv::Status::Error("time: invalid duration " + std::string(orig));
}

// Consumes leading decimal digits; false on overflow of a signed 64-bit value.
bool leadingInt(std::string_view* s, uint64_t* x) {
  size_t i = 0;
  *x = 0;
  for (; i < s->size(); ++i) {
    char c = (*s)[i];
    if (c < '0' || c > '9') break;
    // This test keeps the multiplication within 64 unsigned bits, and the one after it catches the
    // last digit: 922337203685477580 may be followed by a 7 but not by an 8.
    if (*x > kMaxInt64 / 10) return false;
    *x = *x * 10 + static_cast<uint64_t>(c - '0');
    if (*x > kMaxInt64) return false;
  }
  s->remove_prefix(i);
  return true;
}

// Consumes the digits after a decimal point; digits beyond what fits are dropped.
void leadingFraction(std::string_view* s, uint64_t* x, double* scale) {
  size_t i = 0;
  *x = 0;
  *scale = 1;
  bool overflow = false;
  for (; i < s->size(); ++i) {
    char c = (*s)[i];
    if (c < '0' || c > '9') break;
    // Digits that no longer fit must still be consumed, or the caller's unit scan would stop at
    // them and report a missing unit.
    if (overflow) continue;
    if (*x > kMaxInt64 / 10) {
      overflow = true;
      continue;
    }
    uint64_t y = *x * 10 + static_cast<uint64_t>(c - '0');
    if (y > kMaxInt64) {
      overflow = true;
      continue;
    }
    *x = y;
    *scale *= 10;
  }
  s->remove_prefix(i);
}

bool unitValue(std::string_view u, uint64_t* unit) {
  static const std::pair<std::string_view, Duration> kUnits[] = {
      {"ns", kNanosecond},
      {"us", kMicrosecond},
      {"\xC2\xB5s", kMicrosecond},
      {"\xCE\xBCs", kMicrosecond},
      {"ms", kMillisecond},
      {"s", kSecond},
      {"m", kMinute},
      {"h", kHour},
  };
  for (const auto& [name, value] : kUnits) {
    if (name == u) {
      *unit = static_cast<uint64_t>(value);
      return true;
    }
  }
  return false;
}

// Prepends v's lowest prec digits to *out as a fraction (trailing zeros and a
// bare point dropped); returns v without those digits.
uint64_t fmtFrac(std::string* out, uint64_t v, int prec) {
  std::string digits;
  // Zeros are skipped until the first other digit from the right. For v = 1500000 and prec = 6,
  // five zeros are dropped, the 5 is kept and 1 is returned, so "ms" becomes ".5ms".
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) out->insert(0, "." + digits);
  return v;
}

void fmtInt(std::string* out, uint64_t v) { out->insert(0, std::to_string(v)); }

}  // namespace

qv::Result<Duration> parseDuration(std::string_view orig) {
  std::string_view s = orig;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // The sign is already off, so "+0" and "-0" are accepted too.
  if (s == "0") return Duration{0};
  if (s.empty()) return invalid(orig);
  uint64_t d = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return invalid(orig);
    size_t before = s.size();
    uint64_t v = 0;
    if (!leadingInt(&s, &v)) return invalid(orig);
    bool pre = before != s.size();
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t at = s.size();
      leadingFraction(&s, &f, &scale);
      post = at != s.size();
    }
    // Digits on one side of the point are enough: "1.s" and ".5s" parse, ".s" does not.
    if (!pre && !post) return invalid(orig);
    size_t i = 0;
    // The unit runs up to the next digit or point, so "1h30m" splits after the "h". A space or a
    // sign in between becomes part of the unit and fails the look-up.
    for (; i < s.size(); ++i) {
      char c = s[i];
      if (c == '.' || (c >= '0' && c <= '9')) break;
    }
    if (i == 0) {
      return qv::Status::Error("time: missing unit in duration " + std::string(orig));
    }
    std::string_view u = s.substr(0, i);
    s.remove_prefix(i);
    uint64_t unit = 0;
    if (!unitValue(u, &unit)) {
      return qv::Status::Error("time: unknown unit " + std::string(u) + " in duration " +
                               std::string(orig));
    }
    // Dividing first tests the product without computing it.
    if (v > kMaxInt64 / unit) return invalid(orig);
    v *= unit;
    // For "1.5s", v is 1000000000, f is 5 and scale is 10, so 5 * (1000000000 / 10) adds
    // 500000000.
    if (f > 0) {
      // A double keeps fractions of an hour accurate to the nanosecond.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kMaxInt64) return invalid(orig);
    }
    d += v;
    if (d > kMaxInt64) return invalid(orig);
  }
  Duration out = static_cast<Duration>(d);
  return neg ? -out : out;
}

std::string durationString(Duration d) {
  bool neg = d < 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude has no
  // signed counterpart.
  uint64_t u = neg ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  std::string out;
  if (u < static_cast<uint64_t>(kSecond)) {
    if (u == 0) return "0s";
    int prec = 0;
    if (u < static_cast<uint64_t>(kMicrosecond)) {
      out = "ns";
    } else if (u < static_cast<uint64_t>(kMillisecond)) {
      prec = 3;
      out = "\xC2\xB5s";  // the micro sign
    } else {
      prec = 6;
      out = "ms";
    }
    u = fmtFrac(&out, u, prec);
    fmtInt(&out, u);
  } else {
    // For 90 seconds this gives "30s", then puts "1m" in front. Hours are not split further, so 49
    // hours print as "49h0m0s".
    out = "s";
    u = fmtFrac(&out, u, 9);
    fmtInt(&out, u % 60);
    u /= 60;
    if (u > 0) {
      out.insert(0, "m");
      fmtInt(&out, u % 60);
      u /= 60;
      if (u > 0) {
        out.insert(0, "h");
        fmtInt(&out, u);
      }
    }
  }
  if (neg) out.insert(0, "-");
  return out;
}

}  // namespace quorvane
