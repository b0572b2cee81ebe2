// Sprintf: printf-style formatting with the verbs the system's messages use.
//
//   %s text unchanged (an error's message, a bool as true/false)
//   %d decimal integer        %x lower-case hexadecimal     %t true/false
//   %f decimal, six places (%.Nf for N places)              %% a percent sign
//   %q double-quoted text with escapes (a list quotes each element)
//   %v a value in its default form: a list as [a b], a map as map[k:v]
//   %+v an error's message (same as %v otherwise)
//   %#v source-like form: "text", a list as []string{"a", "b"}, or a TypedList/
//       TypedMap as its type name followed by the values in braces
// A verb without an argument prints %!v(MISSING); an extra argument is ignored.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/status.h"

namespace qv {

// A list of texts printed by %#v under a type name, e.g. quorvane.validStringValues{"a", "b"}.
struct TypedList {
  std::string type_name;
  std::vector<std::string> values;
};

// A map of texts printed by %#v under a type name, e.g. api.CheckBundleConfig{"k":"v"}.
struct TypedMap {
  std::string type_name;
  std::map<std::string, std::string> values;
};

class FmtArg {
 public:
  FmtArg(std::string_view s) : v_(std::string(s)) {}              // NOLINT
  FmtArg(const std::string& s) : v_(s) {}                         // NOLINT
  FmtArg(const char* s) : v_(std::string(s ? s : "")) {}          // NOLINT
  FmtArg(bool b) : v_(b) {}                                       // NOLINT
  FmtArg(int i) : v_(static_cast<int64_t>(i)) {}                  // NOLINT
  FmtArg(long i) : v_(static_cast<int64_t>(i)) {}                 // NOLINT
  FmtArg(long long i) : v_(static_cast<int64_t>(i)) {}            // NOLINT
  FmtArg(unsigned i) : v_(static_cast<uint64_t>(i)) {}            // NOLINT
  FmtArg(unsigned long i) : v_(static_cast<uint64_t>(i)) {}       // NOLINT
  FmtArg(unsigned long long i) : v_(static_cast<uint64_t>(i)) {}  // NOLINT
  FmtArg(double d) : v_(d) {}                                     // NOLINT
  FmtArg(float d) : v_(static_cast<double>(d)) {}                 // NOLINT
  FmtArg(const Status& s) : v_(s) {}                              // NOLINT
  FmtArg(const std::vector<std::string>& l) : v_(l) {}            // NOLINT
  FmtArg(const std::map<std::string, std::string>& m) : v_(m) {}  // NOLINT
  FmtArg(const TypedList& l) : v_(l) {}                           // NOLINT
  FmtArg(const TypedMap& m) : v_(m) {}                            // NOLINT

  using Variant =
      std::variant<std::string, bool, int64_t, uint64_t, double, Status, std::vector<std::string>,
                   std::map<std::string, std::string>, TypedList, TypedMap>;
  const Variant& value() const { return v_; }

 private:
  Variant v_;
};

std::string SprintfArgs(std::string_view format, const std::vector<FmtArg>& args);

template <typename... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  return SprintfArgs(format, std::vector<FmtArg>{FmtArg(args)...});
}

namespace format_internal {
template <typename T>
int HTTPStatusOf(const T& arg) {
  if constexpr (std::is_same_v<T, Status>) {
    return arg.http_status();
  } else {
    return 0;
  }
}
}  // namespace format_internal

// A Status carrying the formatted message. A Status among the arguments passes its
// HTTP status on, as Wrap does, so a wrapped service error still tells its code.
template <typename... Args>
Status Errorf(std::string_view format, const Args&... args) {
  Status err = Status::Error(Sprintf(format, args...));
  int code = 0;
  ((code = code != 0 ? code : format_internal::HTTPStatusOf(args)), ...);
  return code != 0 ? err.WithHTTPStatus(code) : err;
}

// Go's strconv.Quote: double quotes, with \" \\ \n \t \r and \xNN / \uNNNN escapes
// for bytes and runes that do not print; valid printable UTF-8 is kept as it is.
std::string GoQuote(std::string_view s);

// text when it is at most limit bytes long; otherwise its first limit bytes
// (never splitting a UTF-8 sequence) followed by "... (N bytes)", so an id or a
// reply body quoted in an error stays readable however long it is.
inline constexpr size_t kQuotedLimit = 256;
std::string Abbreviated(std::string_view text, size_t limit = kQuotedLimit);

// The shortest decimal text that reads back as the same double (Go's %v of a float64).
std::string FormatFloat(double d);

}  // namespace qv
