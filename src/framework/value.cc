/*
 * Implements a tagged value: kind_ says which member counts, with scalars in the union, text in s_
 * and collections behind ptr_. Constructors set the tag and the matching member together, and
 * readers test the tag before they touch a member. Copying a Value shares its collection;
 * MutableList and MutableMap detach a shared one before handing it out. ptr_ is a void pointer, so
 * casting it to a type other than the one kind_ names would be undefined behaviour.
 */
#include "framework/value.h"

#include <sstream>

#include "base/format.h"
#include "framework/set.h"

namespace framework {

Value::Value(bool b) : kind_(Kind::kBool), b_(b) {}
Value::Value(int i) : kind_(Kind::kInt), i_(i) {}
Value::Value(long i) : kind_(Kind::kInt), i_(i) {}
Value::Value(long long i) : kind_(Kind::kInt), i_(i) {}
Value::Value(unsigned i) : kind_(Kind::kInt), i_(i) {}
Value::Value(unsigned long i) : kind_(Kind::kInt), i_(static_cast<int64_t>(i)) {}
Value::Value(unsigned long long i) : kind_(Kind::kInt), i_(static_cast<int64_t>(i)) {}
Value::Value(double d) : kind_(Kind::kFloat), d_(d) {}
Value::Value(std::string s) : kind_(Kind::kString), s_(std::move(s)) {}
Value::Value(std::string_view s) : kind_(Kind::kString), s_(s) {}
// A null pointer becomes an empty string, not a null Value.
Value::Value(const char* s) : kind_(Kind::kString), s_(s ? s : "") {}
// make_shared<List> records the right destructor, so the list is freed correctly although ptr_ is
// a shared_ptr<void>.
Value::Value(List l) : kind_(Kind::kList), ptr_(std::make_shared<List>(std::move(l))) {}
Value::Value(Map m) : kind_(Kind::kMap), ptr_(std::make_shared<Map>(std::move(m))) {}
Value::Value(const std::vector<std::string>& l) : kind_(Kind::kList) {
  auto list = std::make_shared<List>();
  for (const auto& s : l) list->emplace_back(s);
  ptr_ = std::move(list);
}
Value::Value(const std::map<std::string, std::string>& m) : kind_(Kind::kMap) {
  auto map = std::make_shared<Map>();
  for (const auto& [k, v] : m) map->emplace(k, Value(v));
  ptr_ = std::move(map);
}
Value::Value(Set s) : kind_(Kind::kSet), ptr_(std::make_shared<Set>(std::move(s))) {}

Value Value::Unknown() {
  Value v;
  v.kind_ = Kind::kUnknown;
  return v;
}

// Null counts as known. The search stops at the first unknown found at any depth.
bool Value::IsWhollyKnown() const {
  switch (kind_) {
    case Kind::kUnknown:
      return false;
    case Kind::kList:
      for (const auto& e : list())
        if (!e.IsWhollyKnown()) return false;
      return true;
    case Kind::kMap:
      for (const auto& [k, e] : map())
        if (!e.IsWhollyKnown()) return false;
      return true;
    case Kind::kSet:
      for (const auto& e : set().List())
        if (!e.IsWhollyKnown()) return false;
      return true;
    default:
      return true;
  }
}

// The accessors are lenient: a value of another kind gives the zero value
// instead of failing, so a provider's wrong guess never takes the plugin down.
bool Value::AsBool() const { return kind_ == Kind::kBool && b_; }

int64_t Value::AsInt() const {
  if (kind_ == Kind::kInt) return i_;
  if (kind_ == Kind::kFloat) {
    // NaN is the one value unequal to itself; it gives 0.
    if (!(d_ == d_)) return 0;
    // The limit is 2^63, the first double beyond int64_t. Casting such a value would be undefined,
    // so it is clamped; in between, the cast drops the fraction, making 3.9 into 3 and -3.9 into
    // -3.
    if (d_ >= 9.2233720368547758e18) return INT64_MAX;
    if (d_ <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(d_);
  }
  return 0;
}

double Value::AsFloat() const {
  if (kind_ == Kind::kFloat) return d_;
  if (kind_ == Kind::kInt) return static_cast<double>(i_);
  return 0;
}

const std::string& Value::AsString() const {
  // The result is a reference, so the fallback has to be static to outlive the call.
  static const std::string kEmpty;
  return kind_ == Kind::kString ? s_ : kEmpty;
}

const Value::List& Value::AsList() const {
  static const List kEmpty;
  return kind_ == Kind::kList ? list() : kEmpty;
}

const Value::Map& Value::AsMap() const {
  static const Map kEmpty;
  return kind_ == Kind::kMap ? map() : kEmpty;
}

const Set& Value::AsSet() const {
  static const Set kEmpty(HashStringValue);
  return kind_ == Kind::kSet ? set() : kEmpty;
}

Value::List& Value::MutableList() {
  // A value of another kind is replaced by an empty list, and what it held is dropped.
  if (kind_ != Kind::kList) *this = Value(List{});
  // Copy on write: copies of a value never see each other's changes.
  if (ptr_.use_count() > 1) ptr_ = std::make_shared<List>(list());
  // Do not keep this reference across a copy of the Value: the copy shares the same list, and a
  // later write through the old reference would show in both.
  return *static_cast<List*>(ptr_.get());
}

Value::Map& Value::MutableMap() {
  if (kind_ != Kind::kMap) *this = Value(Map{});
  if (ptr_.use_count() > 1) ptr_ = std::make_shared<Map>(map());
  return *static_cast<Map*>(ptr_.get());
}

Value::List Value::Elements() const {
  if (kind_ == Kind::kList) return list();
  if (kind_ == Kind::kSet) return set().List();
  return {};
}

bool Value::IsZero() const {
  switch (kind_) {
    case Kind::kNull:
    case Kind::kUnknown:
      return true;
    case Kind::kBool:
      return !b_;
    case Kind::kInt:
      return i_ == 0;
    case Kind::kFloat:
      return d_ == 0;
    case Kind::kString:
      return s_.empty();
    case Kind::kList:
      return list().empty();
    case Kind::kMap:
      return map().empty();
    case Kind::kSet:
      return set().Len() == 0;
  }
  return true;
}

std::string Value::DebugString() const {
  switch (kind_) {
    case Kind::kNull:
      return "null";
    case Kind::kUnknown:
      return "<unknown>";
    case Kind::kBool:
      return b_ ? "true" : "false";
    case Kind::kInt:
      return std::to_string(i_);
    case Kind::kFloat:
      return qv::FormatFloat(d_);
    case Kind::kString:
      return qv::GoQuote(s_);
    case Kind::kList:
    case Kind::kSet: {
      std::string out = kind_ == Kind::kList ? "[" : "set{";
      bool first = true;
      for (const auto& e : kind_ == Kind::kList ? list() : set().List()) {
        if (!first) out += ", ";
        first = false;
        out += e.DebugString();
      }
      return out + (kind_ == Kind::kList ? "]" : "}");
    }
    case Kind::kMap: {
      std::string out = "{";
      bool first = true;
      // std::map iterates in key order, so the text does not depend on the order of insertion.
      for (const auto& [k, e] : map()) {
        if (!first) out += ", ";
        first = false;
        out += qv::GoQuote(k) + ": " + e.DebugString();
      }
      return out + "}";
    }
  }
  return "";
}

bool Value::operator==(const Value& o) const {
  // Kinds are compared first, with no number conversion: int 1 and float 1.0 are unequal. Two
  // unknowns are equal.
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::kNull:
    case Kind::kUnknown:
      return true;
    case Kind::kBool:
      return b_ == o.b_;
    case Kind::kInt:
      return i_ == o.i_;
    case Kind::kFloat:
      return d_ == o.d_;
    case Kind::kString:
      return s_ == o.s_;
    case Kind::kList:
      // Copies that still share one list are equal without walking it.
      return ptr_ == o.ptr_ || list() == o.list();
    case Kind::kMap:
      return ptr_ == o.ptr_ || map() == o.map();
    case Kind::kSet:
      return set() == o.set();
  }
  return false;
}

}  // namespace framework
