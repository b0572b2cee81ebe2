#include "framework/unset.h"

#include <map>
#include <vector>

#include "framework/codec.h"
#include "framework/schema_values.h"
#include "framework/set.h"

namespace framework {

namespace {

const Value::Map kNoElement;

bool IsZeroValue(const Value& v) { return !v.IsNull() && v.IsWhollyKnown() && v.IsZero(); }

Value KeepAttr(const Schema& s, const Value& held, const Value& read);

Value::Map KeepIn(const SchemaMap& m, const Value::Map& held, const Value::Map& read) {
  Value::Map out = read;
  for (auto& [name, v] : out) {
    auto s = m.find(name);
    if (s == m.end() || !s->second) continue;
    auto h = held.find(name);
    v = KeepAttr(*s->second, h == held.end() ? Value() : h->second, v);
  }
  return out;
}

const Value::Map& ElementMap(const Value& e) {
  return e.kind() == Value::Kind::kMap ? e.AsMap() : kNoElement;
}

Value KeepBlockList(const Resource& r, const Value& held, const Value& read) {
  const Value::List none;
  const Value::List& hl = held.kind() == Value::Kind::kList ? held.AsList() : none;
  Value::List out;
  for (size_t i = 0; i < read.AsList().size(); ++i) {
    const Value& e = read.AsList()[i];
    if (e.kind() != Value::Kind::kMap) {
      out.push_back(e);
      continue;
    }
    out.push_back(
        Value(KeepIn(r.Schema, i < hl.size() ? ElementMap(hl[i]) : kNoElement, e.AsMap())));
  }
  return Value(std::move(out));
}

Value KeepBlockSet(const Schema& s, const Resource& r, const Value& held, const Value& read) {
  HashFunc hash = SetHashOf(s);
  auto code_of = [&](const Value& e) {
    Value copy = e;
    return hash(copy);
  };
  std::map<HashCode, Value> held_by_code;
  if (held.kind() == Value::Kind::kSet)
    for (const auto& e : held.AsSet().List()) held_by_code.emplace(code_of(e), e);
  const bool lone = held_by_code.size() == 1 && read.AsSet().Len() == 1;
  std::vector<Value> out;
  for (const auto& e : read.AsSet().List()) {
    if (e.kind() != Value::Kind::kMap) {
      out.push_back(e);
      continue;
    }
    HashCode code = code_of(e);
    auto it = held_by_code.find(code);
    if (it == held_by_code.end() && lone) it = held_by_code.begin();
    Value kept(KeepIn(r.Schema, it == held_by_code.end() ? kNoElement : ElementMap(it->second),
                      e.AsMap()));
    // An element whose identity would move stays as read.
    out.push_back(code != kUnknownCode && code_of(kept) == code ? kept : e);
  }
  return Value(Set(hash, out));
}

Value KeepAttr(const Schema& s, const Value& held, const Value& read) {
  auto r = s.ElemResource();
  if (!r) {
    if (held.IsNull() && IsZeroValue(read)) return Value();
    if (read.IsNull() && IsZeroValue(held)) return held;
    return read;
  }
  if (read.IsNull()) return IsZeroValue(held) ? held : ZeroValue(s);
  if (read.kind() == Value::Kind::kList) return KeepBlockList(*r, held, read);
  if (read.kind() == Value::Kind::kSet) return KeepBlockSet(s, *r, held, read);
  return read;
}

}  // namespace

Value::Map KeepUnset(const SchemaMap& schema, const Value::Map& held, const Value::Map& read) {
  return KeepIn(schema, held, read);
}

}  // namespace framework
