/*
 * Reads and writes a handler's attributes in a tree of values, by dotted key or typed path. Dotted
 * reads run through Lookup, which picks the top-level attribute, lays configured raw values over
 * it, walks the remaining segments with a cursor and fills unset parts with zero values. Find uses
 * the same overlay but leaves the walk to Locate, so a bad path gives an error. Writes go to the
 * working object and drop the raw entries they replace, since a leftover entry would hide the new
 * value from later reads.
 */
#include "framework/resource_data_tree.h"

#include <charconv>
#include <vector>

#include "base/format.h"
#include "framework/attr_path.h"
#include "framework/codec.h"
#include "framework/set.h"
#include "framework/value_conversion.h"

namespace framework {

namespace {

// An empty key gives one empty segment, and doubled or trailing dots give empty ones too: "a..b"
// yields "a", "", "b". The views point into key, so its text must outlive them.
std::vector<std::string_view> Split(std::string_view key) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t dot = key.find('.', start);
    out.push_back(key.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

std::optional<int64_t> ParseInt(std::string_view s) {
  int64_t i = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), i);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return i;
}

// Matching at a dot keeps siblings apart: for path "if", the key "if.0.then" counts and "if_name"
// does not. The scan goes on past a sibling because one such as "if-x" sorts ahead of "if.0".
bool HasPrefixKey(const std::map<std::string, Value>& raw, const std::string& path) {
  auto it = raw.lower_bound(path);
  for (; it != raw.end() && it->first.compare(0, path.size(), path) == 0; ++it) {
    if (it->first.size() == path.size() || it->first[path.size()] == '.') return true;
  }
  return false;
}

// Lays raw configured values over v (an attribute value at flat key path).
Value Overlay(const Value& v, const Schema& s, const std::string& path,
              const std::map<std::string, Value>& raw) {
  if (!HasPrefixKey(raw, path)) return v;
  // An entry for the exact path replaces the whole value, so entries beneath it are not looked at.
  auto it = raw.find(path);
  if (it != raw.end()) return it->second;
  if (v.kind() == Value::Kind::kMap && s.ElemSchema()) {
    Value::Map m = v.AsMap();
    for (auto& [k, x] : m) {
      if (auto f = raw.find(path + "." + k); f != raw.end()) x = f->second;
    }
    return Value(std::move(m));
  }
  auto r = s.ElemResource();
  if (!r) return v;
  auto element = [&](const Value& e, const std::string& epath) {
    if (e.kind() != Value::Kind::kMap) return e;
    Value::Map m = e.AsMap();
    for (const auto& [name, as] : r->Schema) {
      auto f = m.find(name);
      if (f != m.end() && as) f->second = Overlay(f->second, *as, epath + "." + name, raw);
    }
    return Value(std::move(m));
  };
  if (v.kind() == Value::Kind::kList) {
    Value::List out;
    for (size_t i = 0; i < v.AsList().size(); ++i)
      out.push_back(element(v.AsList()[i], path + "." + std::to_string(i)));
    return Value(std::move(out));
  }
  // Raw keys name set elements by the codes they have before the overlay, so the codes are read
  // from the set as it stands. The set is then rebuilt from the overlaid elements, whose codes may
  // differ from those in the raw keys.
  if (v.kind() == Value::Kind::kSet) {
    auto items = v.AsSet().List();
    auto codes = v.AsSet().Codes();
    std::vector<Value> out;
    for (size_t i = 0; i < items.size(); ++i)
      out.push_back(element(items[i], path + "." + std::to_string(codes[i])));
    return Value(Set(v.AsSet().hash_func(), out));
  }
  return v;
}

// The cursor one dotted segment on from at: an attribute of a block element, an
// index into a list, a number into a set (an element's hash code when one has
// it, else a position), a key of a map, or the element count ("#", for a map
// "%" too), which sets *count. None when the segment names nothing.
std::optional<PathCursor> Segment(const PathCursor& at, std::string_view seg, bool* count) {
  auto step = [](Result<PathCursor> next) {
    return next.ok() ? std::optional<PathCursor>(std::move(next).value()) : std::nullopt;
  };
  if (at.block != nullptr) return step(StepOn(at, {PathStep::Kind::kAttr, std::string(seg)}));
  const Schema& s = *at.schema;
  bool collection = s.Type == ValueType::kList || s.Type == ValueType::kSet;
  if (s.Type != ValueType::kMap && !collection) return std::nullopt;  // a primitive has no parts
  if (seg == "#" || (seg == "%" && !collection)) {
    *count = true;
    PathCursor c = at;
    // The count of an unknown collection stays unknown, because c keeps the value copied from at.
    if (!at.value.IsUnknown()) {
      const Value& v = at.value;
      size_t n = !collection                     ? v.AsMap().size()
                 : v.kind() == Value::Kind::kSet ? static_cast<size_t>(v.AsSet().Len())
                                                 : v.AsList().size();
      c.value = Value(static_cast<long long>(n));
    }
    return c;
  }
  if (!collection) return step(StepOn(at, {PathStep::Kind::kKey, std::string(seg)}));
  auto n = ParseInt(seg);
  if (!n) return std::nullopt;
  bool is_set = at.value.kind() == Value::Kind::kSet;
  if (s.Type == ValueType::kList && !is_set)
    return step(StepOn(at, {PathStep::Kind::kIndex, "", *n}));
  std::vector<Value> items = is_set ? at.value.AsSet().List() : at.value.AsList();
  std::optional<Value> e;
  // A hash code wins over a position: in a set with codes 40 and 1, "1" gives the element with
  // code 1 wherever it is listed, while "0" matches no code and gives the first one listed.
  if (is_set) {
    auto codes = at.value.AsSet().Codes();
    for (size_t j = 0; j < codes.size(); ++j)
      if (codes[j] == *n) e = items[j];
  }
  if (!e && *n >= 0 && static_cast<size_t>(*n) < items.size()) e = items[static_cast<size_t>(*n)];
  // A number that matches nothing still gives a member, a null one, so the key is not reported as
  // naming nothing.
  return MemberOf(at, e ? *e : Value());
}

}  // namespace

ResourceDataTree::ResourceDataTree(std::shared_ptr<const SchemaMap> schema, Value::Map state,
                                   Value::Map prior)
    : schema_(std::move(schema)), state_(std::move(state)), prior_(std::move(prior)) {}

// For "metric.0.name" the cursor starts at "metric", then takes the segments "0" and "name".
// *found_out turns true only after the last segment, so each early return pairs a null value with
// false.
Value ResourceDataTree::Lookup(const Value::Map& obj, std::string_view key, bool with_raw,
                               bool* found_out) const {
  *found_out = false;
  // Most keys name a top-level attribute: the rest is split only when there is one.
  const size_t dot = key.find('.');
  const std::vector<std::string_view> segs =
      dot == std::string_view::npos ? std::vector<std::string_view>() : Split(key.substr(dot + 1));
  auto top = schema_->find(std::string(key.substr(0, dot)));
  if (top == schema_->end() || !top->second) return Value();
  PathCursor at;
  at.schema = top->second.get();
  auto it = obj.find(top->first);
  at.value = it == obj.end() ? Value() : it->second;
  if (with_raw && !raw_.empty()) at.value = Overlay(at.value, *at.schema, top->first, raw_);
  bool count = false;
  for (std::string_view seg : segs) {
    if (count) return Value();
    std::optional<PathCursor> next = Segment(at, seg, &count);
    if (!next) return Value();
    // A member of an unknown reads as unset, as one the value does not hold.
    if (at.value.IsUnknown() && !count) next->value = Value();
    at = std::move(*next);
  }
  *found_out = true;
  // The cursor's schema is still the collection's, so the number must not go through FillValue.
  if (count) return at.value;
  if (at.block != nullptr) return FillElement(at.value, *at.block, false);
  // Unknown is returned unfilled so that Get can replace it and GetOk can report it absent.
  if (at.value.IsUnknown()) return at.value;
  return FillValue(at.value, *at.schema, false);
}

Result<Value> ResourceDataTree::Find(const AttrPath& path) const {
  const Value::Map* obj = &state_;
  Value::Map overlaid;  // the one attribute the path reads, raw values laid over
  if (!path.empty() && path[0].kind == PathStep::Kind::kAttr && HasPrefixKey(raw_, path[0].name)) {
    auto s = schema_->find(path[0].name);
    auto it = state_.find(path[0].name);
    if (s != schema_->end() && s->second) {
      overlaid[s->first] =
          Overlay(it == state_.end() ? Value() : it->second, *s->second, s->first, raw_);
      obj = &overlaid;
    }
  }
  QV_ASSIGN_OR_RETURN(PathCursor at, Locate(*schema_, *obj, path));
  // Read as Get reads: unknown and unset values at their type's zero value.
  if (at.value.IsUnknown()) at.value = Value();
  if (at.block != nullptr) return FillElement(at.value, *at.block, false);
  return FillValue(at.value, *at.schema, false);
}

std::string ResourceDataTree::Id() const {
  if (!schema_->count("id")) return id_;
  auto it = state_.find("id");
  if (it == state_.end()) return "";
  return PrimitiveText(it->second.IsUnknown() ? Value() : it->second);
}

void ResourceDataTree::SetId(std::string id) {
  if (!schema_->count("id")) {
    id_ = std::move(id);
    return;
  }
  state_["id"] = Value(std::move(id));
  // Without this, Get("id") would go on returning the configured text in place of the identifier
  // just set.
  raw_.erase("id");
}

Value ResourceDataTree::Get(std::string_view key) const {
  bool found = false;
  Value v = Lookup(state_, key, true, &found);
  if (!found) return Value();
  if (v.IsUnknown()) {
    // An unknown reads as the zero value of its type.
    Value zero = Lookup(Value::Map{}, key, false, &found);
    return zero;
  }
  return v;
}

std::pair<Value, bool> ResourceDataTree::GetOk(std::string_view key) const {
  bool found = false;
  Value v = Lookup(state_, key, true, &found);
  if (!found) return {Value(), false};
  if (v.IsUnknown()) return {Get(key), false};
  return {v, !v.IsZero()};
}

bool ResourceDataTree::IsConfigured(std::string_view name) const {
  const Value::Map& obj = config_ ? *config_ : state_;
  auto it = obj.find(std::string(name));
  return it != obj.end() && !it->second.IsNull();
}

// Only the new side sees the raw overlay. An unknown prior value becomes null here, not the zero
// value.
std::pair<Value, Value> ResourceDataTree::GetChange(std::string_view key) const {
  bool found = false;
  Value old = Lookup(prior_, key, false, &found);
  if (old.IsUnknown()) old = Value();
  return {old, Get(key)};
}

// Unset attributes are compared at their zero value, so a string unset before and "" now counts as
// unchanged.
bool ResourceDataTree::HasChange(std::string_view key) const {
  auto [o, n] = GetChange(key);
  return !(o == n);
}

Status ResourceDataTree::Set(std::string_view key, const Value& v) {
  if (key.find('.') != std::string_view::npos)
    return qv::Errorf("Invalid address to set: %q (only top-level attributes can be set)", key);
  auto it = schema_->find(std::string(key));
  if (it == schema_->end() || !it->second) return qv::Errorf("Invalid address to set: %q", key);
  // Conversion finishes before state_ or raw_ is touched, which is what lets a failed Set leave
  // both as they were.
  Result<Value> c = ConvertValue(v, *it->second, it->first);
  if (!c.ok()) return c.status();
  state_[it->first] = std::move(c).value();
  // The attribute now holds what the handler wrote, not the configured text.
  auto r = raw_.lower_bound(it->first);
  // Entries such as "metric.0.name" go along with "metric", while a sibling like "metric_x" is
  // stepped over. erase returns the next entry, so the loop never advances an erased iterator.
  while (r != raw_.end() && r->first.compare(0, it->first.size(), it->first) == 0) {
    if (r->first.size() == it->first.size() || r->first[it->first.size()] == '.') {
      r = raw_.erase(r);
    } else {
      ++r;
    }
  }
  return Status::OK();
}

}  // namespace framework
