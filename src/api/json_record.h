// JSON form of the service's records, derived from one field table per record.
//
// A record is a plain struct that declares its members once, in member order:
//
//   struct AccountInvite {
//     std::string Email;
//     std::string Role;
//     static const json::Fields<AccountInvite>& JSONFields();
//   };
//   const json::Fields<AccountInvite>& AccountInvite::JSONFields() {
//     static const json::Fields<AccountInvite> f{
//         json::Member("email", &AccountInvite::Email),
//         json::Member("role", &AccountInvite::Role),
//     };
//     return f;
//   }
//
// and json::Encode / json::Decode then write and read it. The member types that
// can appear in a record (and, recursively, in its lists and maps):
//
//   std::string, bool, int64_t, uint64_t, uint16_t, uint8_t, double, float,
//   another record, std::optional<T> (absent is distinct from empty),
//   std::vector<T>, std::map<std::string, T> (entries written in byte order of
//   the keys), SeverityMap<T> = std::map<uint8_t, T> (keys written as decimal
//   text, sorted as text), OpenValue (any JSON value; null means absent).
//
// Writing: members in table order, compact, no blanks. Without a flag a member is
// always written (absent optional, list or map as null, present empty list as [],
// map as {}). kOmitEmpty leaves it out when it is false, zero, empty text, an
// absent value, or an absent or empty list or map; an optional scalar, optional
// record or open value is left out only when absent; a plain nested record is
// never left out. kOmitAbsent leaves it out only when absent (an optional map kept
// as {} when present and empty). kString carries a number as a JSON string.
// Floats are written in the shortest form that reads back as the same value
// (10 as 10), in exponent form below 1e-6 and from 1e21 on.
//
// Reading: unknown members are ignored, missing members leave their field empty,
// null gives an absent value (or leaves a plain field empty). A value of another
// JSON kind than its field, a negative or fractional number for an unsigned field,
// a number out of the field's range, a bare number for a kString field, or a map
// key that is not a severity fails the whole decoding with a message naming the
// member's path ("json: member \"metrics[0].tags\": ...").
//
// Thread-safety: the field tables are immutable after their first use (function
// statics) and every function here is reentrant. Nothing throws: library
// exceptions are caught and turned into a Status.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/status.h"

namespace api {

// An open-typed value: whatever JSON the writer stored or the service sent.
// Null means absent. Numbers read from a reply are held as 64-bit floats.
using OpenValue = nlohmann::json;

// A map keyed by severity (0 to 255).
template <typename V>
using SeverityMap = std::map<uint8_t, V>;

namespace json {

using qv::Result;
using qv::Status;

// Member flags, combined with |. They are types so that a flag a member's type
// cannot honour is refused at compile time.
template <unsigned Bits>
struct Flags {
  static constexpr unsigned bits = Bits;
};
inline constexpr Flags<0> kAlways{};
inline constexpr Flags<1> kOmitEmpty{};
inline constexpr Flags<2> kOmitAbsent{};
inline constexpr Flags<4> kString{};
template <unsigned A, unsigned B>
constexpr Flags<A | B> operator|(Flags<A>, Flags<B>) {
  return {};
}

// The JSON member path of the value being read, for messages.
class Path {
 public:
  void Push(std::string_view key);
  void PushIndex(size_t i);
  void Pop(size_t old_size) { text_.resize(old_size); }
  size_t size() const { return text_.size(); }
  Status Fail(std::string_view what) const;

 private:
  std::string text_;
};

// Low-level writers shared by the codecs.
void AppendString(std::string* out,
                  std::string_view s);  // quoted, escaped, invalid UTF-8 as U+FFFD
Status AppendFloat(std::string* out, double v, int bits);  // bits: 32 or 64; fails when not finite
void AppendInt(std::string* out, int64_t v);
void AppendUint(std::string* out, uint64_t v);
Status AppendOpenValue(std::string* out, const OpenValue& v);

// The kind of a JSON value in messages ("text", "number", "bool", "list", "object", "null").
std::string_view KindName(const nlohmann::json& v);
// A value as messages show it: numbers as written, texts quoted, others by kind.
std::string Describe(const nlohmann::json& v);

// Readers shared by the codecs; each fails through path.Fail.
Status ReadString(const nlohmann::json& v, std::string& out, Path& path);
Status ReadBool(const nlohmann::json& v, bool& out, Path& path);
Status ReadInt(const nlohmann::json& v, int64_t& out, int64_t min, int64_t max, Path& path);
Status ReadUint(const nlohmann::json& v, uint64_t& out, uint64_t max, Path& path);
Status ReadFloat(const nlohmann::json& v, double& out, int bits, Path& path);
Status ReadOpenValue(const nlohmann::json& v, OpenValue& out);
// The number inside a JSON string (kString members): a parsed JSON number.
Status ReadNumberText(const nlohmann::json& v, nlohmann::json& number, Path& path);
Status ReadSeverityKey(const std::string& key, uint8_t& out, Path& path);

template <typename R>
struct Field {
  std::string key;
  std::function<bool(const R&)> omitted;
  std::function<Status(const R&, std::string*)> encode;
  std::function<Status(R&, const nlohmann::json&, Path&)> decode;
};

template <typename R>
using Fields = std::vector<Field<R>>;

template <typename T>
concept Record = requires {
  { T::JSONFields() } -> std::convertible_to<const Fields<T>&>;
};

// ---- codecs -------------------------------------------------------------------

template <typename T, typename = void>
struct Codec;  // no codec for this member type: add one below or give the type JSONFields()

template <typename T>
struct IsContainer : std::false_type {};
template <typename T>
struct IsContainer<std::vector<T>> : std::true_type {};
template <typename K, typename V>
struct IsContainer<std::map<K, V>> : std::true_type {};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// T itself, or the value type of an optional T.
template <typename T>
struct OptionalBase {
  using type = T;
};
template <typename T>
struct OptionalBase<std::optional<T>> {
  using type = T;
};

template <>
struct Codec<std::string> {
  static bool Empty(const std::string& v) { return v.empty(); }
  static Status Encode(const std::string& v, std::string* out) {
    AppendString(out, v);
    return Status::OK();
  }
  static Status Decode(const nlohmann::json& j, std::string& v, Path& p) {
    return ReadString(j, v, p);
  }
};

template <>
struct Codec<bool> {
  static bool Empty(bool v) { return !v; }
  static Status Encode(bool v, std::string* out) {
    out->append(v ? "true" : "false");
    return Status::OK();
  }
  static Status Decode(const nlohmann::json& j, bool& v, Path& p) { return ReadBool(j, v, p); }
};

template <typename T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static bool Empty(T v) { return v == 0; }
  static Status Encode(T v, std::string* out) {
    if constexpr (std::is_signed_v<T>) {
      AppendInt(out, v);
    } else {
      AppendUint(out, v);
    }
    return Status::OK();
  }
  static Status Decode(const nlohmann::json& j, T& v, Path& p) {
    if constexpr (std::is_signed_v<T>) {
      int64_t x = 0;
      QV_RETURN_IF_ERROR(
          ReadInt(j, x, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), p));
      v = static_cast<T>(x);
    } else {
      uint64_t x = 0;
      QV_RETURN_IF_ERROR(ReadUint(j, x, std::numeric_limits<T>::max(), p));
      v = static_cast<T>(x);
    }
    return Status::OK();
  }
};

template <typename T>
struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static constexpr int kBits = sizeof(T) == 4 ? 32 : 64;
  static bool Empty(T v) { return v == 0; }
  static Status Encode(T v, std::string* out) { return AppendFloat(out, v, kBits); }
  static Status Decode(const nlohmann::json& j, T& v, Path& p) {
    double x = 0;
    QV_RETURN_IF_ERROR(ReadFloat(j, x, kBits, p));
    v = static_cast<T>(x);
    return Status::OK();
  }
};

template <>
struct Codec<OpenValue> {
  static bool Empty(const OpenValue& v) { return v.is_null(); }
  static bool Absent(const OpenValue& v) { return v.is_null(); }
  static Status Encode(const OpenValue& v, std::string* out) { return AppendOpenValue(out, v); }
  static Status Decode(const nlohmann::json& j, OpenValue& v, Path&) { return ReadOpenValue(j, v); }
};

template <typename T>
struct Codec<std::optional<T>> {
  static bool Empty(const std::optional<T>& v) {
    if (!v.has_value()) return true;
    if constexpr (IsContainer<T>::value) return v->empty();
    return false;
  }
  static bool Absent(const std::optional<T>& v) { return !v.has_value(); }
  static Status Encode(const std::optional<T>& v, std::string* out) {
    if (!v.has_value()) {
      out->append("null");
      return Status::OK();
    }
    return Codec<T>::Encode(*v, out);
  }
  static Status Decode(const nlohmann::json& j, std::optional<T>& v, Path& p) {
    if (j.is_null()) {
      v.reset();
      return Status::OK();
    }
    v.emplace();
    return Codec<T>::Decode(j, *v, p);
  }
};

template <typename T>
struct Codec<std::vector<T>> {
  static bool Empty(const std::vector<T>& v) { return v.empty(); }
  static Status Encode(const std::vector<T>& v, std::string* out) {
    out->push_back('[');
    for (size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out->push_back(',');
      QV_RETURN_IF_ERROR(Codec<T>::Encode(v[i], out));
    }
    out->push_back(']');
    return Status::OK();
  }
  static Status Decode(const nlohmann::json& j, std::vector<T>& v, Path& p) {
    v.clear();
    if (j.is_null()) return Status::OK();
    if (!j.is_array()) return p.Fail(std::string("want a list, got ") + Describe(j));
    v.resize(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      size_t mark = p.size();
      p.PushIndex(i);
      if (!j[i].is_null()) QV_RETURN_IF_ERROR(Codec<T>::Decode(j[i], v[i], p));
      p.Pop(mark);
    }
    return Status::OK();
  }
};

template <typename V>
struct Codec<std::map<std::string, V>> {
  static bool Empty(const std::map<std::string, V>& m) { return m.empty(); }
  static Status Encode(const std::map<std::string, V>& m, std::string* out) {
    out->push_back('{');
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) out->push_back(',');
      first = false;
      AppendString(out, k);
      out->push_back(':');
      QV_RETURN_IF_ERROR(Codec<V>::Encode(v, out));
    }
    out->push_back('}');
    return Status::OK();
  }
  static Status Decode(const nlohmann::json& j, std::map<std::string, V>& m, Path& p) {
    m.clear();
    if (j.is_null()) return Status::OK();
    if (!j.is_object()) return p.Fail(std::string("want an object, got ") + Describe(j));
    for (const auto& [k, v] : j.items()) {
      size_t mark = p.size();
      p.Push(k);
      V& slot = m[k];
      if (!v.is_null()) QV_RETURN_IF_ERROR(Codec<V>::Decode(v, slot, p));
      p.Pop(mark);
    }
    return Status::OK();
  }
};

template <typename V>
struct Codec<std::map<uint8_t, V>> {
  static bool Empty(const std::map<uint8_t, V>& m) { return m.empty(); }
  static Status Encode(const std::map<uint8_t, V>& m, std::string* out) {
    std::map<std::string, const V*> by_text;
    for (const auto& [k, v] : m) by_text[std::to_string(k)] = &v;
    out->push_back('{');
    bool first = true;
    for (const auto& [k, v] : by_text) {
      if (!first) out->push_back(',');
      first = false;
      AppendString(out, k);
      out->push_back(':');
      QV_RETURN_IF_ERROR(Codec<V>::Encode(*v, out));
    }
    out->push_back('}');
    return Status::OK();
  }
  static Status Decode(const nlohmann::json& j, std::map<uint8_t, V>& m, Path& p) {
    m.clear();
    if (j.is_null()) return Status::OK();
    if (!j.is_object()) return p.Fail(std::string("want an object, got ") + Describe(j));
    for (const auto& [k, v] : j.items()) {
      size_t mark = p.size();
      p.Push(k);
      uint8_t sev = 0;
      QV_RETURN_IF_ERROR(ReadSeverityKey(k, sev, p));
      V& slot = m[sev];
      if (!v.is_null()) QV_RETURN_IF_ERROR(Codec<V>::Decode(v, slot, p));
      p.Pop(mark);
    }
    return Status::OK();
  }
};

template <Record R>
struct Codec<R> {
  static bool Empty(const R&) { return false; }  // a nested record is always written
  static Status Encode(const R& r, std::string* out) {
    out->push_back('{');
    bool first = true;
    for (const Field<R>& f : R::JSONFields()) {
      if (f.omitted && f.omitted(r)) continue;
      if (!first) out->push_back(',');
      first = false;
      AppendString(out, f.key);
      out->push_back(':');
      QV_RETURN_IF_ERROR(f.encode(r, out));
    }
    out->push_back('}');
    return Status::OK();
  }
  static Status Decode(const nlohmann::json& j, R& r, Path& p) {
    if (j.is_null()) return Status::OK();
    if (!j.is_object()) return p.Fail(std::string("want an object, got ") + Describe(j));
    for (const Field<R>& f : R::JSONFields()) {
      auto it = j.find(f.key);
      if (it == j.end()) continue;
      size_t mark = p.size();
      p.Push(f.key);
      QV_RETURN_IF_ERROR(f.decode(r, *it, p));
      p.Pop(mark);
    }
    return Status::OK();
  }
};

// A number carried as a JSON string: T is an integer or float, or an optional one.
template <typename T>
struct TextNumberCodec {
  using Base = typename OptionalBase<T>::type;
  static_assert(std::is_arithmetic_v<Base> && !std::is_same_v<Base, bool>,
                "kString is for numbers only");
  static Status Encode(const T& v, std::string* out) {
    if constexpr (IsOptional<T>::value) {
      if (!v.has_value()) {
        out->append("null");
        return Status::OK();
      }
      return EncodeBase(*v, out);
    } else {
      return EncodeBase(v, out);
    }
  }
  static Status Decode(const nlohmann::json& j, T& v, Path& p) {
    if (j.is_null()) {
      v = T{};
      return Status::OK();
    }
    nlohmann::json number;
    QV_RETURN_IF_ERROR(ReadNumberText(j, number, p));
    Base b{};
    QV_RETURN_IF_ERROR(Codec<Base>::Decode(number, b, p));
    v = b;
    return Status::OK();
  }

 private:
  static Status EncodeBase(Base b, std::string* out) {
    std::string text;
    QV_RETURN_IF_ERROR(Codec<Base>::Encode(b, &text));
    AppendString(out, text);
    return Status::OK();
  }
};

// ---- field declaration --------------------------------------------------------

// One member of record R: its JSON key, the member, and its flags.
template <typename R, typename T, unsigned Bits = 0>
Field<R> Member(std::string key, T R::*member, Flags<Bits> = {}) {
  constexpr bool omit_absent = (Bits & kOmitAbsent.bits) != 0;
  constexpr bool omit_empty = (Bits & kOmitEmpty.bits) != 0;
  constexpr bool as_text = (Bits & kString.bits) != 0;
  static_assert(!(omit_absent && omit_empty), "kOmitAbsent and kOmitEmpty exclude each other");
  Field<R> f;
  f.key = std::move(key);
  if constexpr (omit_absent) {
    static_assert(IsOptional<T>::value || std::is_same_v<T, OpenValue>,
                  "kOmitAbsent needs an optional or open-typed member");
    f.omitted = [member](const R& r) { return Codec<T>::Absent(r.*member); };
  } else if constexpr (omit_empty) {
    f.omitted = [member](const R& r) { return Codec<T>::Empty(r.*member); };
  }
  if constexpr (as_text) {
    f.encode = [member](const R& r, std::string* out) {
      return TextNumberCodec<T>::Encode(r.*member, out);
    };
    f.decode = [member](R& r, const nlohmann::json& j, Path& p) {
      return TextNumberCodec<T>::Decode(j, r.*member, p);
    };
  } else {
    f.encode = [member](const R& r, std::string* out) { return Codec<T>::Encode(r.*member, out); };
    f.decode = [member](R& r, const nlohmann::json& j, Path& p) {
      if (j.is_null()) {
        r.*member = T{};
        return Status::OK();
      }
      return Codec<T>::Decode(j, r.*member, p);
    };
  }
  return f;
}

// ---- entry points -------------------------------------------------------------

// Parses text as JSON; a syntax error gives "json: ..." naming the place.
Result<nlohmann::json> Parse(std::string_view text);

// The JSON text of v (a record, a list or map of records, or any codec type).
// Fails only for a value JSON cannot carry (a float that is not finite).
template <typename T>
Result<std::string> Encode(const T& v) {
  std::string out;
  Status s = Codec<T>::Encode(v, &out);
  if (!s.ok()) return s;
  return out;
}

// Reads text into a new T. The JSON literal null gives an empty T (an absent
// one for an optional T).
template <typename T>
Result<T> Decode(std::string_view text) {
  Result<nlohmann::json> parsed = Parse(text);
  if (!parsed.ok()) return parsed.status();
  T v{};
  Path path;
  if (!parsed->is_null()) {
    Status s = Codec<T>::Decode(*parsed, v, path);
    if (!s.ok()) return s;
  }
  return v;
}

}  // namespace json
}  // namespace api
