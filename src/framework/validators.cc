/*
 * Tests a string for a timestamp by fixed positions for the date and time, then scans the variable
 * tail of fraction and offset; the validator wraps that test into a diagnostic.
 */
#include "framework/validators.h"

#include "base/format.h"

namespace framework {

namespace {

bool Digits(std::string_view s, size_t pos, size_t n, int* out) {
  // Checking the length first lets callers ask for digits past the end and simply get false.
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

int DaysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February has 28 days in 1900 and 29 in 2000.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

}  // namespace

bool IsRFC3339Timestamp(std::string_view s) {
  int y, mo, d, h, mi, sec;
  if (!Digits(s, 0, 4, &y) || s.size() < 19 || s[4] != '-' || !Digits(s, 5, 2, &mo) ||
      s[7] != '-' || !Digits(s, 8, 2, &d) || s[10] != 'T' || !Digits(s, 11, 2, &h) ||
      s[13] != ':' || !Digits(s, 14, 2, &mi) || s[16] != ':' || !Digits(s, 17, 2, &sec))
    return false;
  // The month range is tested before DaysIn, which indexes its table with month - 1.
  if (mo < 1 || mo > 12 || d < 1 || d > DaysIn(y, mo) || h > 23 || mi > 59 || sec > 59)
    return false;
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
  }
  if (i == s.size()) return false;
  if (s[i] == 'Z') return i + 1 == s.size();
  if (s[i] != '+' && s[i] != '-') return false;
  int oh = 0, om = 0;
  // The length test comes first so that s[i + 3] exists: "+02:30" takes exactly six characters.
  if (i + 6 != s.size() || !Digits(s, i + 1, 2, &oh) || s[i + 3] != ':' ||
      !Digits(s, i + 4, 2, &om))
    return false;
  return oh <= 23 && om <= 59;
}

Diagnostics ValidateRFC3339TimeString(const Value& v, const std::string& key) {
  Diagnostics d;
  if (v.kind() != Value::Kind::kString || !IsRFC3339Timestamp(v.AsString()))
    d.errors.push_back(qv::Errorf("%q: invalid RFC3339 timestamp", key));
  return d;
}

}  // namespace framework
