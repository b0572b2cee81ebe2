/*
 * Decides whether two values are one value in different forms, and rebuilds a read value so that
 * its matching parts carry the held form. Both jobs recurse through the schema, with
 * MembersEquivalent and KeepMember choosing between block elements and plain ones. ReadAsHeld
 * passes the outcome of KeepUnset to KeepEquivalent, which hands each differing attribute to Keep.
 * Set comparison and set rebuilding share Pair, so they match elements by the same rule.
 */
#include "framework/equivalence.h"

#include <vector>

#include "framework/codec.h"
#include "framework/set.h"
#include "framework/unset.h"
#include "framework/value_conversion.h"

namespace framework {

namespace {

// Stands in where a collection names no element schema. It has no Equivalent function, so such
// elements match only when identical, unknown, or null against zero.
const Schema kPlainElement{.Type = ValueType::kString};

const Schema& ElementSchema(const Schema& s) {
  auto e = s.ElemSchema();
  return e ? *e : kPlainElement;
}

// A missing key reads as null, so an absent attribute and one explicitly null compare alike.
Value Attribute(const Value::Map& m, const std::string& name) {
  auto it = m.find(name);
  return it == m.end() ? Value() : it->second;
}

// Whether two elements of the collection s are one.
bool MembersEquivalent(const Schema& s, const Value& a, const Value& b) {
  if (auto r = s.ElemResource()) return EquivalentElements(*r, a, b);
  return Equivalent(ElementSchema(s), a, b);
}

// For each element read, the index of the held element it pairs with (-1:
// none): equal ones first, then one of the same value, each held one once.
std::vector<int> Pair(const Schema& s, const std::vector<Value>& held,
                      const std::vector<Value>& read) {
  std::vector<int> pair(read.size(), -1);
  std::vector<bool> used(held.size(), false);
  // Identical pairs are claimed before looser ones. With a case-blind schema, held [a, B] and read
  // [b, B] give {-1, 1}; in a single pass b would claim B and leave the exact match without a
  // partner.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < read.size(); ++i) {
      if (pair[i] >= 0) continue;
      for (size_t j = 0; j < held.size(); ++j) {
        if (used[j]) continue;
        if (pass == 0 ? Identical(held[j], read[i]) : MembersEquivalent(s, held[j], read[i])) {
          pair[i] = static_cast<int>(j);
          used[j] = true;
          break;
        }
      }
    }
  }
  return pair;
}

bool CollectionsEquivalent(const Schema& s, const Value& a, const Value& b) {
  // Null entries count as absent: {x: 1, y: null} and {x: 1} both have one present entry, and the
  // loop skips y.
  if (s.Type == ValueType::kMap && s.ElemResource() == nullptr) {
    if (a.kind() != Value::Kind::kMap || b.kind() != Value::Kind::kMap) return false;
    auto present = [](const Value::Map& m) {
      size_t n = 0;
      for (const auto& [k, v] : m) n += v.IsNull() ? 0 : 1;
      return n;
    };
    if (present(a.AsMap()) != present(b.AsMap())) return false;
    for (const auto& [k, v] : a.AsMap()) {
      if (v.IsNull()) continue;
      if (!Equivalent(ElementSchema(s), v, Attribute(b.AsMap(), k))) return false;
    }
    return true;
  }
  std::vector<Value> ae = a.Elements();
  std::vector<Value> be = b.Elements();
  if (ae.size() != be.size()) return false;
  if (s.Type == ValueType::kSet) {
    // The sizes are equal and each held element is used once, so a partner for every read element
    // means none is left over on either side.
    for (int j : Pair(s, ae, be))
      if (j < 0) return false;
    return true;
  }
  for (size_t i = 0; i < ae.size(); ++i)
    if (!MembersEquivalent(s, ae[i], be[i])) return false;
  return true;
}

// Each function returns read with the held forms of equivalent values kept.
Value Keep(const Schema& s, const Value& held, const Value& read);

// Works per attribute: one that really changed takes the read value while its neighbours keep
// their held forms. Nested blocks come back here through KeepEquivalent and Keep.
Value KeepElement(const Resource& r, const Value& held, const Value& read) {
  if (held.kind() != Value::Kind::kMap || read.kind() != Value::Kind::kMap) return read;
  return Value(KeepEquivalent(r.Schema, held.AsMap(), read.AsMap()));
}

Value KeepMember(const Schema& s, const Value& held, const Value& read) {
  if (auto r = s.ElemResource()) return KeepElement(*r, held, read);
  return Keep(ElementSchema(s), held, read);
}

Value KeepList(const Schema& s, const Value& held, const Value& read) {
  if (held.kind() != Value::Kind::kList) return read;
  // The read decides the length: held elements past its end are dropped, and read elements past
  // the held end stay as read.
  Value::List out = read.AsList();
  for (size_t i = 0; i < out.size() && i < held.AsList().size(); ++i)
    out[i] = KeepMember(s, held.AsList()[i], out[i]);
  return Value(std::move(out));
}

Value KeepSet(const Schema& s, const Value& held, const Value& read) {
  if (held.kind() != Value::Kind::kSet) return read;
  std::vector<Value> h = held.AsSet().List();
  std::vector<Value> items = read.AsSet().List();
  std::vector<int> pair = Pair(s, h, items);
  for (size_t i = 0; i < items.size(); ++i)
    if (pair[i] >= 0) items[i] = KeepMember(s, h[static_cast<size_t>(pair[i])], items[i]);
  // Hashed anew, since a held form may have another code than the read form it replaces.
  Set out(SetHashOf(s), items);
  // Two elements that became one would lose one: then the read stays.
  if (out.Len() != read.AsSet().Len()) return read;
  return Value(std::move(out));
}

Value KeepMap(const Schema& s, const Value& held, const Value& read) {
  if (held.kind() != Value::Kind::kMap) return read;
  // Starting from the read's keys means a key the service dropped does not come back from the held
  // map.
  Value::Map out = read.AsMap();
  for (auto& [k, v] : out) {
    auto h = held.AsMap().find(k);
    if (h != held.AsMap().end()) v = Keep(ElementSchema(s), h->second, v);
  }
  return Value(std::move(out));
}

// Nothing to keep: the read is taken as it is.
bool AsRead(const Value& held, const Value& read) {
  return held.IsUnknown() || read.IsUnknown() || Identical(held, read);
}

Value Keep(const Schema& s, const Value& held, const Value& read) {
  if (AsRead(held, read)) return read;
  const bool block = s.ElemResource() != nullptr;
  // Unset and zero are one (framework/unset.h); a block collection is never null.
  if (!block && ((held.IsNull() && read.IsKnownZero()) || (read.IsNull() && held.IsKnownZero())))
    return held;
  // The kind of the read value decides here, not the schema's type. A null read against a non-zero
  // held value reaches the default case, where the read wins unless the schema's function says
  // otherwise.
  switch (read.kind()) {
    case Value::Kind::kList:
      return KeepList(s, held, read);
    case Value::Kind::kSet:
      return KeepSet(s, held, read);
    case Value::Kind::kMap:
      return block ? read : KeepMap(s, held, read);
    default:
      return s.Equivalent && s.Equivalent(held, read) ? held : read;
  }
}

}  // namespace

bool Identical(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::kSet: {
      std::vector<Value> ae = a.AsSet().List();
      // Elements are compared by position in List() order, with no search for a partner as in
      // Pair.
      std::vector<Value> be = b.AsSet().List();
      if (ae.size() != be.size()) return false;
      for (size_t i = 0; i < ae.size(); ++i)
        if (!Identical(ae[i], be[i])) return false;
      return true;
    }
    case Value::Kind::kList: {
      const auto& al = a.AsList();
      const auto& bl = b.AsList();
      if (al.size() != bl.size()) return false;
      for (size_t i = 0; i < al.size(); ++i)
        if (!Identical(al[i], bl[i])) return false;
      return true;
    }
    case Value::Kind::kMap: {
      const auto& am = a.AsMap();
      const auto& bm = b.AsMap();
      if (am.size() != bm.size()) return false;
      // Walking both maps in step relies on their common key order, and on the size check to keep
      // j in range.
      for (auto i = am.begin(), j = bm.begin(); i != am.end(); ++i, ++j)
        if (i->first != j->first || !Identical(i->second, j->second)) return false;
      return true;
    }
    default:
      return a == b;
  }
}

bool Equivalent(const Schema& s, const Value& a, const Value& b) {
  // Unknowns are settled first, so neither the zero test nor the schema's function is given one at
  // this level.
  if (a.IsUnknown() || b.IsUnknown() || Identical(a, b)) return true;
  if ((a.IsNull() && b.IsKnownZero()) || (b.IsNull() && a.IsKnownZero())) return true;
  switch (s.Type) {
    case ValueType::kList:
    case ValueType::kSet:
    case ValueType::kMap:
      return CollectionsEquivalent(s, a, b);
    default:
      return s.Equivalent && s.Equivalent(a, b);
  }
}

bool EquivalentElements(const Resource& r, const Value& a, const Value& b) {
  if (a.IsUnknown() || b.IsUnknown()) return true;
  if (a.kind() != Value::Kind::kMap || b.kind() != Value::Kind::kMap) return Identical(a, b);
  // The schema drives the comparison, so a key it does not declare has no say in the result.
  for (const auto& [name, s] : r.Schema) {
    if (s && !Equivalent(*s, Attribute(a.AsMap(), name), Attribute(b.AsMap(), name))) return false;
  }
  return true;
}

Value::Map KeepEquivalent(const SchemaMap& schema, const Value::Map& held, Value::Map read) {
  static const Value kUnset;
  for (auto& [name, v] : read) {
    auto s = schema.find(name);
    if (s == schema.end() || !s->second) continue;
    auto h = held.find(name);
    // An attribute not held counts as null: if the read gives 0 for it, Keep returns null. The
    // static null gives the reference something that outlives the loop step.
    const Value& was = h == held.end() ? kUnset : h->second;
    if (AsRead(was, v)) continue;  // unchanged, not copied
    v = Keep(*s->second, was, v);
  }
  return read;
}

Value::Map ReadAsHeld(const SchemaMap& schema, const Value::Map& held, Value::Map read) {
  return KeepEquivalent(schema, held, KeepUnset(schema, held, std::move(read)));
}

}  // namespace framework
