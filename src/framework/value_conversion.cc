/*
 * Brings values into the form a schema asks for. ConvertValue changes kinds and fails with an
 * error naming the dotted key; it recurses through ConvertMember and ConvertElementMap for nested
 * elements and ends in ConvertPrimitive for scalars. FillValue and FillElement call each other to
 * replace nulls with defaults or zero values; they report no errors and pass a collection of the
 * wrong kind through as it is. ClearUnknown needs no schema and turns unknowns into null.
 */
#include "framework/value_conversion.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/format.h"
#include "framework/set.h"

namespace framework {

bool IsComputedOnly(const Schema& s) { return s.Computed && !s.Optional && !s.Required; }

Value ZeroValue(const Schema& s) {
  switch (s.Type) {
    case ValueType::kBool:
      return Value(false);
    case ValueType::kInt:
      return Value(0);
    case ValueType::kFloat:
      return Value(0.0);
    case ValueType::kString:
      return Value("");
    case ValueType::kList:
      return Value(Value::List{});
    case ValueType::kSet:
      // Even an empty set is given the attribute's hash, so that elements can be filed under it.
      return Value(Set(SetHashOf(s)));
    case ValueType::kMap:
      return Value(Value::Map{});
    default:
      return Value();
  }
}

std::string PrimitiveText(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kBool:
      return v.AsBool() ? "true" : "false";
    case Value::Kind::kInt:
      return std::to_string(v.AsInt());
    case Value::Kind::kFloat:
      return qv::FormatFloat(v.AsFloat());
    case Value::Kind::kString:
      return v.AsString();
    case Value::Kind::kUnknown:
      return "74D93920-ED26-11E3-AC10-0800200C9A66";  // never equal to a configured text
    default:
      return "";
  }
}

namespace {

Result<Value> ConvertPrimitive(const Value& v, ValueType t, const std::string& key) {
  auto fail = [&](const char* want) {
    return qv::Errorf("%s: cannot convert %s to %s", key, v.DebugString(), want);
  };
  switch (t) {
    case ValueType::kString:
      switch (v.kind()) {
        case Value::Kind::kString:
        case Value::Kind::kInt:
        case Value::Kind::kFloat:
        case Value::Kind::kBool:
          return Value(PrimitiveText(v));
        default:
          return fail("string");
      }
    case ValueType::kInt:
      switch (v.kind()) {
        case Value::Kind::kInt:
          return v;
        case Value::Kind::kFloat: {
          double d = v.AsFloat();
          // Only whole numbers pass: 3.0 becomes 3 and 3.5 fails. The bound lies below 2^63, so
          // AsInt does not have to clamp.
          if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18)
            return Value(v.AsInt());
          return fail("int");
        }
        case Value::Kind::kString: {
          const std::string& s = v.AsString();
          int64_t i = 0;
          auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), i);
          // All characters have to be used: "12" converts, while "12x", "+12" and "" fail.
          if (ec == std::errc() && p == s.data() + s.size() && !s.empty())
            return Value(static_cast<long long>(i));
          return fail("int");
        }
        default:
          return fail("int");
      }
    case ValueType::kFloat:
      switch (v.kind()) {
        case Value::Kind::kInt:
        case Value::Kind::kFloat:
          return Value(v.AsFloat());
        case Value::Kind::kString: {
          const std::string& s = v.AsString();
          char* end = nullptr;
          double d = std::strtod(s.c_str(), &end);
          // The end test refuses trailing text such as "1.5x"; strtod itself skips leading spaces,
          // so " 1.5" passes.
          if (!s.empty() && end == s.c_str() + s.size()) return Value(d);
          return fail("float");
        }
        default:
          return fail("float");
      }
    case ValueType::kBool:
      switch (v.kind()) {
        case Value::Kind::kBool:
          return v;
        case Value::Kind::kString:
          if (v.AsString() == "true" || v.AsString() == "1") return Value(true);
          if (v.AsString() == "false" || v.AsString() == "0") return Value(false);
          return fail("bool");
        case Value::Kind::kInt:
          // Any nonzero int is true, whereas a string has to be one of the four texts above and a
          // float is refused.
          return Value(v.AsInt() != 0);
        default:
          return fail("bool");
      }
    default:
      return qv::Errorf("%s: the attribute has no type", key);
  }
}

// Builds a complete element: each attribute with a schema gets an entry, converted from v or, when
// missing or null there, set to the zero value of its type.
Result<Value> ConvertElementMap(const Value& v, const Resource& block, const std::string& key) {
  if (v.kind() != Value::Kind::kMap)
    return qv::Errorf("%s: an element must be a map, got %s", key, v.DebugString());
  // Names outside the schema are refused up front, because the loop below visits only schema names
  // and would drop them silently.
  for (const auto& [k, e] : v.AsMap())
    if (!block.Schema.count(k)) return qv::Errorf("%s: invalid key: %s", key, k);
  Value::Map out;
  for (const auto& [name, s] : block.Schema) {
    if (!s) continue;
    auto it = v.AsMap().find(name);
    Value e = it == v.AsMap().end() ? Value() : it->second;
    QV_ASSIGN_OR_RETURN(Value c, ConvertValue(e, *s, key + "." + name));
    if (c.IsNull()) c = ZeroValue(*s);
    out[name] = std::move(c);
  }
  return Value(std::move(out));
}

// Picks the member rule by what the schema declares: a block, a typed element or, with neither, a
// string. So 5 in a list with no element type becomes "5".
Result<Value> ConvertMember(const Value& v, const Schema& s, const std::string& key) {
  if (auto r = s.ElemResource()) {
    if (v.IsUnknown()) return v;
    // A null block counts as an empty one and comes out with its members at zero.
    return ConvertElementMap(v.IsNull() ? Value(Value::Map{}) : v, *r, key);
  }
  if (auto e = s.ElemSchema()) return ConvertValue(v, *e, key);
  if (v.IsNull() || v.IsUnknown()) return v;
  return ConvertPrimitive(v, ValueType::kString, key);
}

}  // namespace

Result<Value> ConvertValue(const Value& v, const Schema& s, const std::string& key) {
  if (v.IsNull() || v.IsUnknown()) return v;
  switch (s.Type) {
    case ValueType::kList:
    case ValueType::kSet: {
      std::vector<Value> items;
      if (v.kind() == Value::Kind::kList) {
        items = v.AsList();
      } else if (v.kind() == Value::Kind::kSet) {
        items = v.AsSet().List();
      } else {
        return qv::Errorf("%s: cannot convert %s to a %s", key, v.DebugString(),
                          s.Type == ValueType::kList ? "list" : "set");
      }
      std::vector<Value> out;
      out.reserve(items.size());
      for (size_t i = 0; i < items.size(); ++i) {
        // The index goes into the key for error messages, giving "rule.0.port" for a nested
        // attribute. The first member that fails ends the conversion.
        QV_ASSIGN_OR_RETURN(Value e, ConvertMember(items[i], s, key + "." + std::to_string(i)));
        out.push_back(std::move(e));
      }
      if (s.Type == ValueType::kList) return Value(Value::List(std::move(out)));
      // Elements are filed again under the attribute's own hash.
      return Value(Set(SetHashOf(s), out));
    }
    case ValueType::kMap: {
      if (v.kind() != Value::Kind::kMap)
        return qv::Errorf("%s: cannot convert %s to a map", key, v.DebugString());
      Value::Map out;
      auto e = s.ElemSchema();
      for (const auto& [k, x] : v.AsMap()) {
        // A null entry is left out, so its key is missing from the result.
        if (x.IsNull()) continue;
        Result<Value> c = e ? ConvertValue(x, *e, key + "." + k)
                            : ConvertPrimitive(x, ValueType::kString, key + "." + k);
        if (!c.ok()) return c.status();
        out[k] = std::move(c).value();
      }
      return Value(std::move(out));
    }
    default:
      return ConvertPrimitive(v, s.Type, key);
  }
}

// Without known_only an unknown value is kept; with it, an unknown is treated like a null.
Value FillValue(const Value& v, const Schema& s, bool with_defaults, bool known_only) {
  if (v.IsUnknown() && !known_only) return v;
  if (v.IsNull() || v.IsUnknown()) {
    if (with_defaults) {
      Result<Value> d = s.DefaultValue();
      // A default that is missing, fails or does not convert falls through to the zero value.
      if (d.ok() && !d->IsNull()) {
        Result<Value> c = ConvertValue(*d, s, "default");
        if (c.ok()) return *c;
      }
    }
    return ZeroValue(s);
  }
  auto r = s.ElemResource();
  // Only blocks are entered; a plain list or map comes back as it is, with any null inside it
  // kept.
  if (!r) return v;
  if (s.Type == ValueType::kList && v.kind() == Value::Kind::kList) {
    Value::List out;
    for (const auto& e : v.AsList()) out.push_back(FillElement(e, *r, with_defaults, known_only));
    return Value(std::move(out));
  }
  if (s.Type == ValueType::kSet && v.kind() == Value::Kind::kSet) {
    std::vector<Value> out;
    for (const auto& e : v.AsSet().List())
      out.push_back(FillElement(e, *r, with_defaults, known_only));
    return Value(Set(v.AsSet().hash_func(), out));
  }
  return v;
}

Value FillElement(const Value& element, const Resource& block, bool with_defaults,
                  bool known_only) {
  if (element.IsUnknown() && !known_only) return element;
  Value::Map out;
  // For a null element or one that is not a map, AsMap gives an empty map, so each member is
  // filled.
  const auto& m = element.AsMap();
  for (const auto& [name, s] : block.Schema) {
    if (!s) continue;
    auto it = m.find(name);
    out[name] = FillValue(it == m.end() ? Value() : it->second, *s, with_defaults, known_only);
  }
  return Value(std::move(out));
}

Value ClearUnknown(const Value& v) {
  if (v.IsWhollyKnown()) return v;  // shared, not copied
  switch (v.kind()) {
    case Value::Kind::kUnknown:
      return Value();
    case Value::Kind::kList: {
      Value::List out;
      for (const auto& e : v.AsList()) out.push_back(ClearUnknown(e));
      return Value(std::move(out));
    }
    case Value::Kind::kMap: {
      Value::Map out;
      // Keys arrive in order, so end() is the right hint and spares a search for each insertion.
      for (const auto& [k, e] : v.AsMap()) out.emplace_hint(out.end(), k, ClearUnknown(e));
      return Value(std::move(out));
    }
    case Value::Kind::kSet: {
      std::vector<Value> out;
      for (const auto& e : v.AsSet().List()) out.push_back(ClearUnknown(e));
      // Clearing may alter what the hash reads, so the set is built again with the same hash
      // function.
      return Value(Set(v.AsSet().hash_func(), out));
    }
    default:
      return v;
  }
}

}  // namespace framework
