// Value: the dynamically typed value the framework hands to provider code.
// Provider-facing API.
//
// Kinds: null, unknown, bool, int (int64), float (double), string, list,
// map (also the form of one block element: attribute name -> value) and set.
// The schema tells which kind an attribute has; on the wire int and float are
// both numbers and the framework converts by the schema's type.
// Values are immutable-by-convention trees with value semantics (copies are
// deep for lists and maps; a set is shared by a pointer to const data).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

class Set;

class Value {
 public:
  enum class Kind { kNull, kUnknown, kBool, kInt, kFloat, kString, kList, kMap, kSet };
  using List = std::vector<Value>;
  using Map = std::map<std::string, Value>;

  Value() noexcept {}           // null; user-provided, so a `const Value` may be default-made
  Value(bool b);                // NOLINT: implicit by design, so Set("x", true) reads naturally
  Value(int i);                 // NOLINT
  Value(long i);                // NOLINT
  Value(long long i);           // NOLINT
  Value(unsigned i);            // NOLINT
  Value(unsigned long i);       // NOLINT
  Value(unsigned long long i);  // NOLINT
  Value(double d);              // NOLINT
  Value(std::string s);         // NOLINT
  Value(std::string_view s);    // NOLINT
  Value(const char* s);         // NOLINT
  Value(List l);                // NOLINT
  Value(Map m);                 // NOLINT
  Value(const std::vector<std::string>& l);            // NOLINT: a list of strings
  Value(const std::map<std::string, std::string>& m);  // NOLINT: a map of strings
  Value(Set s);                                        // NOLINT
  template <typename T>
  Value(const std::optional<T>& o) : Value(o ? Value(*o) : Value()) {}  // NOLINT: absent -> null

  static Value Null() { return Value(); }
  static Value Unknown();

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }
  bool IsUnknown() const { return kind_ == Kind::kUnknown; }
  // Known all the way down (no unknown inside lists, maps or sets).
  bool IsWhollyKnown() const;

  // Accessors. AsInt/AsFloat convert between the two number kinds; a value of
  // any other kind (null, unknown, a wrong guess) gives the zero value, never a crash.
  bool AsBool() const;
  int64_t AsInt() const;
  double AsFloat() const;
  const std::string& AsString() const;
  const List& AsList() const;
  const Map& AsMap() const;
  const Set& AsSet() const;

  // Mutable access to a list or map (e.g. a hash function sorting a nested list in place).
  List& MutableList();
  Map& MutableMap();

  // The zero value test of the accessor's GetOk: null, unknown, false, 0, 0.0, "",
  // and empty list, map or set all count as zero.
  bool IsZero() const;
  // A known zero value that is not null: false, 0, "", an empty collection.
  bool IsKnownZero() const { return !IsNull() && IsWhollyKnown() && IsZero(); }
  // The members of a list or set, in listing order; none of anything else.
  List Elements() const;

  // A short form for logs and test failures, e.g. {"a": [1, "x"]}.
  std::string DebugString() const;

  bool operator==(const Value& o) const;
  bool operator!=(const Value& o) const { return !(*this == o); }

 private:
  // The list, map or set a value of that kind holds.
  const List& list() const { return *static_cast<const List*>(ptr_.get()); }
  const Map& map() const { return *static_cast<const Map*>(ptr_.get()); }
  const Set& set() const { return *static_cast<const Set*>(ptr_.get()); }

  // Small, as values are copied, moved and kept in maps all the time: one
  // scalar slot and one shared collection, by kind.
  Kind kind_ = Kind::kNull;
  union {
    bool b_;
    int64_t i_ = 0;
    double d_;
  };
  std::string s_;
  std::shared_ptr<void> ptr_;
};

// Test and log printing (GoogleTest picks it up).
inline void PrintTo(const Value& v, std::ostream* os) { *os << v.DebugString(); }

}  // namespace framework
