/*
 * Keeps set elements in an ordered map keyed by the text of their hash code, and provides the hash
 * functions that make those codes. The default hashes first write an element out as canonical text
 * and then take the CRC-32 of that text. Separators, attribute order and number formats are
 * therefore part of an element's identity: changing one changes codes, and with them listing
 * order, duplicate detection and equality. A wrapper around a hash decides whether unknown parts
 * leave an element without a code.
 */
#include "framework/set.h"

#include <zlib.h>

#include <charconv>
#include <cstdio>

#include "base/format.h"
#include "framework/schema.h"
#include "framework/value_conversion.h"

namespace framework {

// An empty function is replaced by the plain string hash, so the methods call f_ without testing
// it.
Set::Set(HashFunc f) : f_(f ? std::move(f) : HashFunc(HashStringValue)) {}

Set::Set(HashFunc f, const std::vector<Value>& items) : Set(std::move(f)) {
  for (const auto& v : items) Add(v);
}

Set::Set(HashFunc f, std::vector<Value>&& items) : Set(std::move(f)) {
  for (auto& v : items) Add(std::move(v));
}

void Set::Add(Value v) {
  // The hash may change the element (sort a nested list); the element stored is the one hashed.
  HashCode code = f_(v);
  if (code == kUnknownCode) {
    // "~" sorts after the digits in ASCII, which puts these elements last. The zero padding makes
    // text order match the order of adding: "~0000000002" comes before "~0000000010", where
    // unpadded "~10" would come before "~2".
    char key[16];
    std::snprintf(key, sizeof key, "~%010d", unknowns_++);
    items_.emplace(key, std::move(v));
    return;
  }
  // Keys compare as text, so code 10 is listed before code 9.
  items_.emplace(std::to_string(code), std::move(v));  // an existing code keeps its first element
}

void Set::Remove(const Value& v) {
  // The hash takes a mutable reference and may reorder what it is given, so it works on a copy. An
  // element without a code is stored under a "~" key, which the text "-1" does not match; such
  // elements are never removed here, and unknowns_ needs no adjusting.
  Value copy = v;
  items_.erase(std::to_string(f_(copy)));
}

bool Set::Contains(const Value& v) const {
  Value copy = v;
  return items_.count(std::to_string(f_(copy))) > 0;
}

std::vector<Value> Set::List() const {
  std::vector<Value> out;
  out.reserve(items_.size());
  for (const auto& [code, v] : items_) out.push_back(v);
  return out;
}

std::vector<HashCode> Set::Codes() const {
  std::vector<HashCode> out;
  out.reserve(items_.size());
  for (const auto& [code, v] : items_) {
    HashCode c = kUnknownCode;
    // A "~" key is not a number, so from_chars fails and leaves c at kUnknownCode.
    std::from_chars(code.data(), code.data() + code.size(), c);
    out.push_back(c);
  }
  return out;
}

// Only the keys are compared, and since both maps are ordered one parallel pass is enough.
// Elements without a code match by rank: two sets with one such element each both hold
// "~0000000000".
bool Set::operator==(const Set& o) const {
  if (items_.size() != o.items_.size()) return false;
  auto a = items_.begin();
  auto b = o.items_.begin();
  for (; a != items_.end(); ++a, ++b)
    if (a->first != b->first) return false;
  return true;
}

HashCode HashString(std::string_view s) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
  // Going through uint32_t keeps the code between 0 and 4294967295, so a real code can never equal
  // kUnknownCode, which is -1.
  return static_cast<HashCode>(static_cast<uint32_t>(crc));
}

HashCode HashStringValue(Value& v) {
  if (!v.IsWhollyKnown()) return kUnknownCode;
  if (v.kind() == Value::Kind::kString) return HashString(v.AsString());
  return HashString(CanonicalText(v, nullptr));
}

namespace {

void AppendValue(std::string* out, const Value& v, const Schema* s);

// The schema's type goes before the value's own kind, which lets a null be written as the zero
// value of its type. No closing ";" is added; that is left to the caller.
void AppendPrimitive(std::string* out, const Value& v, ValueType t) {
  if (v.IsUnknown()) {
    out->push_back('~');
    return;
  }
  switch (t) {
    case ValueType::kBool:
      *out += v.AsBool() ? "true" : "false";
      return;
    case ValueType::kInt:
      *out += std::to_string(v.AsInt());
      return;
    case ValueType::kFloat:
      *out += qv::FormatFloat(v.AsFloat());
      return;
    case ValueType::kString:
      *out += v.AsString();
      return;
    default:
      break;
  }
  // Unknown schema: the value's own kind decides.
  switch (v.kind()) {
    case Value::Kind::kBool:
      *out += v.AsBool() ? "true" : "false";
      return;
    case Value::Kind::kInt:
      *out += std::to_string(v.AsInt());
      return;
    case Value::Kind::kFloat:
      *out += qv::FormatFloat(v.AsFloat());
      return;
    case Value::Kind::kString:
      *out += v.AsString();
      return;
    case Value::Kind::kMap:
      *out += CanonicalText(v, nullptr);
      return;
    case Value::Kind::kList:
    case Value::Kind::kSet:
      // Through the structural walk: handing a list back to CanonicalText
      // would come straight back here and never end.
      AppendValue(out, v, nullptr);
      return;
    default:
      return;  // null or unknown: nothing to print
  }
}

void AppendValue(std::string* out, const Value& v, const Schema* s);

void AppendMember(std::string* out, const Value& v, const Schema* s) {
  if (s != nullptr) {
    if (auto r = s->ElemResource()) {
      out->push_back('<');
      *out += CanonicalText(v, r.get());
      *out += ">;";
      return;
    }
    if (auto e = s->ElemSchema()) {
      AppendValue(out, v, e.get());
      return;
    }
  }
  Schema str;
  str.Type = ValueType::kString;
  AppendValue(out, v, v.kind() == Value::Kind::kMap ? nullptr : &str);
}

// Without a schema type the value's own kind picks the form. Each value ends with ";", members
// included: an int list of 1 and 2 becomes "(1;2;);".
void AppendValue(std::string* out, const Value& v, const Schema* s) {
  ValueType t = s ? s->Type : ValueType::kInvalid;
  if (t == ValueType::kInvalid) {
    switch (v.kind()) {
      case Value::Kind::kList:
        t = ValueType::kList;
        break;
      case Value::Kind::kSet:
        t = ValueType::kSet;
        break;
      case Value::Kind::kMap:
        t = ValueType::kMap;
        break;
      default:
        break;
    }
  }
  switch (t) {
    case ValueType::kList:
      out->push_back('(');
      for (const auto& e : v.AsList()) AppendMember(out, e, s);
      out->push_back(')');
      break;
    case ValueType::kSet:
      out->push_back('{');
      // A set attribute may also hold a plain list, whose members are then taken in list order.
      for (const auto& e : v.kind() == Value::Kind::kSet ? v.AsSet().List() : v.AsList())
        AppendMember(out, e, s);
      out->push_back('}');
      break;
    case ValueType::kMap:
      out->push_back('[');
      for (const auto& [k, e] : v.AsMap()) {
        // A null entry is left out altogether, so a map holding only nulls has the same text as an
        // empty one, "[]".
        if (e.IsNull()) continue;
        *out += k;
        out->push_back(':');
        AppendPrimitive(out, e, ValueType::kInvalid);
        out->push_back(';');
      }
      out->push_back(']');
      break;
    default:
      AppendPrimitive(out, v, t);
  }
  out->push_back(';');
}

// Tells whether an unknown touches the part of an element that its text is made from.
// Computed-only attributes are passed over because CanonicalText leaves them out too; the two
// filters must stay the same.
bool IdentityUnknown(const Value& v, const Resource* elem) {
  if (elem == nullptr || v.IsUnknown()) return !v.IsWhollyKnown();
  if (v.kind() != Value::Kind::kMap) return false;
  for (const auto& [name, s] : elem->Schema) {
    if (!s || !(s->Required || s->Optional)) continue;
    auto it = v.AsMap().find(name);
    if (it == v.AsMap().end()) continue;
    const Value& x = it->second;
    auto r = s->ElemResource();
    // A plain attribute, or a block that is unknown as a whole, counts with any unknown in it. A
    // known block is searched by its own schema instead, so an unknown computed-only attribute
    // deeper down does not count.
    if (!r || x.IsUnknown()) {
      if (!x.IsWhollyKnown()) return true;
      continue;
    }
    if (x.kind() == Value::Kind::kList) {
      for (const auto& e : x.AsList())
        if (IdentityUnknown(e, r.get())) return true;
    } else if (x.kind() == Value::Kind::kSet) {
      if (x.AsSet().HasUnknown()) return true;
      for (const auto& e : x.AsSet().List())
        if (IdentityUnknown(e, r.get())) return true;
    }
  }
  return false;
}

}  // namespace

HashFunc UnknownAware(HashFunc f, std::shared_ptr<const Resource> elem) {
  return [f = std::move(f), elem](Value& v) -> HashCode {
    // A wholly known element goes to f itself, so that a reordering done by f reaches the caller's
    // value.
    if (v.IsWhollyKnown()) return f(v);
    if (IdentityUnknown(v, elem.get())) return kUnknownCode;
    // Only attributes outside the identity are unknown here, for example a computed-only one on a
    // new element, so a real code can be given. f sees a cleared copy, and v keeps its unknowns.
    Value known = ClearUnknown(v);
    return f(known);
  };
}

std::string CanonicalText(const Value& v, const Resource* elem) {
  std::string out;
  if (elem == nullptr) {
    if (v.kind() == Value::Kind::kMap) {
      // No schema: every entry takes part, in ascending name order.
      for (const auto& [k, e] : v.AsMap()) {
        out += k;
        out.push_back(':');
        AppendValue(&out, e, nullptr);
      }
      return out;
    }
    AppendPrimitive(&out, v, ValueType::kInvalid);
    return out;
  }
  const auto& m = v.AsMap();
  for (const auto& [name, s] : elem->Schema) {  // SchemaMap is ordered by name
    if (!s || !(s->Required || s->Optional)) continue;
    out += name;
    out.push_back(':');
    auto it = m.find(name);
    // An absent or null attribute counts as its zero value, so an element a reader
    // built with only some keys hashes like the full element the framework builds.
    AppendValue(&out, it == m.end() ? Value() : it->second, s.get());
  }
  return out;
}

// Does not give kUnknownCode by itself: an unknown attribute is written as "~" and hashed like
// other text. UnknownAware has to wrap it where unknowns can occur.
HashFunc HashResource(std::shared_ptr<const Resource> elem) {
  return [elem](Value& v) -> HashCode { return HashString(CanonicalText(v, elem.get())); };
}

// A primitive is hashed without the closing ";", so a known string gets the same code here as from
// HashStringValue.
HashFunc HashSchema(std::shared_ptr<const Schema> elem) {
  return [elem](Value& v) -> HashCode {
    std::string out;
    ValueType t = elem ? elem->Type : ValueType::kInvalid;
    if (t == ValueType::kList || t == ValueType::kSet || t == ValueType::kMap) {
      AppendValue(&out, v, elem.get());
    } else {
      AppendPrimitive(&out, v, t);
    }
    return HashString(out);
  };
}

}  // namespace framework
