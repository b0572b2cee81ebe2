/*
 * Compares a read-back object with the held one attribute by attribute and swaps null and zero
 * values so that both agree. KeepUnset enters through KeepIn, which hands each attribute to
 * KeepAttr; that settles plain values itself and sends block lists and sets to helpers that call
 * KeepIn again for their map elements. A changed flag travels back up, so untouched collections
 * are returned without being rebuilt. WithZeroValues stands apart: it has nothing held and fills
 * nulls through FillValue.
 */
#include "framework/unset.h"

#include <map>
#include <optional>
#include <vector>

#include "framework/codec.h"
#include "framework/set.h"
#include "framework/value_conversion.h"

namespace framework {

namespace {

const Value::Map kNoElement;
const Value kUnset;

// Each function returns the value with the rule applied and sets *changed when
// it differs from the one read; a collection nothing changed in is the one read.
// KeepAttr returns nothing when the value stays as read.
std::optional<Value> KeepAttr(const Schema& s, const Value& held, const Value& read);

Value::Map KeepIn(const SchemaMap& m, const Value::Map& held, Value::Map read, bool* changed) {
  // Only names present in read are visited, so an attribute that only held has is not added to the
  // result.
  for (auto& [name, v] : read) {
    auto s = m.find(name);
    if (s == m.end() || !s->second) continue;
    auto h = held.find(name);
    std::optional<Value> kept = KeepAttr(*s->second, h == held.end() ? kUnset : h->second, v);
    if (!kept) continue;
    v = std::move(*kept);
    *changed = true;
  }
  return read;
}

const Value::Map& ElementMap(const Value& e) {
  return e.kind() == Value::Kind::kMap ? e.AsMap() : kNoElement;
}

Value KeepBlockList(const Resource& r, const Value& held, const Value& read, bool* changed) {
  const Value::List none;
  const Value::List& hl = held.kind() == Value::Kind::kList ? held.AsList() : none;
  Value::List out;
  bool any = false;
  for (size_t i = 0; i < read.AsList().size(); ++i) {
    const Value& e = read.AsList()[i];
    if (e.kind() != Value::Kind::kMap) {
      out.push_back(e);
      continue;
    }
    out.push_back(
        Value(KeepIn(r.Schema, i < hl.size() ? ElementMap(hl[i]) : kNoElement, e.AsMap(), &any)));
  }
  if (!any) return read;
  *changed = true;
  return Value(std::move(out));
}

Value KeepBlockSet(const Schema& s, const Resource& r, const Value& held, const Value& read,
                   bool* changed) {
  HashFunc hash = SetHashOf(s);
  auto code_of = [&](const Value& e) {
    Value copy = e;
    return hash(copy);
  };
  // When held elements share a code, emplace keeps the first.
  std::map<HashCode, Value> held_by_code;
  if (held.kind() == Value::Kind::kSet)
    for (const auto& e : held.AsSet().List()) held_by_code.emplace(code_of(e), e);
  // With one element on each side the two are paired even when their codes differ, say 5 held and
  // 9 read, so a change in a hashed attribute still finds its counterpart.
  const bool lone = held_by_code.size() == 1 && read.AsSet().Len() == 1;
  std::vector<Value> out;
  bool any = false;
  for (const auto& e : read.AsSet().List()) {
    HashCode code = e.kind() == Value::Kind::kMap ? code_of(e) : kUnknownCode;
    if (code == kUnknownCode) {
      out.push_back(e);
      continue;
    }
    auto it = held_by_code.find(code);
    if (it == held_by_code.end() && lone) it = held_by_code.begin();
    bool element_changed = false;
    Value kept(KeepIn(r.Schema, it == held_by_code.end() ? kNoElement : ElementMap(it->second),
                      e.AsMap(), &element_changed));
    // An element whose identity would move stays as read.
    if (!element_changed || code_of(kept) != code) {
      out.push_back(e);
      continue;
    }
    out.push_back(std::move(kept));
    any = true;
  }
  if (!any) return read;
  *changed = true;
  return Value(Set(hash, out));
}

std::optional<Value> KeepAttr(const Schema& s, const Value& held, const Value& read) {
  auto r = s.ElemResource();
  if (!r) {
    // Held null with read "" gives null; held "" with read null gives ""; held "a" with read null
    // gives nothing here, so the null stays.
    if (held.IsNull() && read.IsKnownZero()) return Value();
    if (read.IsNull() && held.IsKnownZero()) return held;
    return std::nullopt;
  }
  // A null block collection never passes: an empty held one is reused, and otherwise, even when
  // held has elements, an empty one of the schema's type is built.
  if (read.IsNull()) return held.IsKnownZero() ? held : ZeroValue(s);
  bool changed = false;
  Value kept;
  if (read.kind() == Value::Kind::kList) {
    kept = KeepBlockList(*r, held, read, &changed);
  } else if (read.kind() == Value::Kind::kSet) {
    kept = KeepBlockSet(s, *r, held, read, &changed);
  }
  if (!changed) return std::nullopt;
  return kept;
}

}  // namespace

Value::Map KeepUnset(const SchemaMap& schema, const Value::Map& held, Value::Map read) {
  bool changed = false;
  return KeepIn(schema, held, std::move(read), &changed);
}

// Names in read that the schema lacks are carried over untouched, since out starts as a copy of
// read.
Value::Map WithZeroValues(const SchemaMap& schema, const Value::Map& read) {
  Value::Map out = read;
  for (const auto& [name, s] : schema) {
    if (!s) continue;
    auto it = read.find(name);
    out[name] = FillValue(it == read.end() ? Value() : it->second, *s, /*with_defaults=*/false);
  }
  return out;
}

}  // namespace framework
