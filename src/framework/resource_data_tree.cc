#include "framework/resource_data_tree.h"

#include <charconv>
#include <vector>

#include "base/format.h"
#include "framework/codec.h"
#include "framework/set.h"
#include "framework/value_conversion.h"

namespace framework {

namespace {

const Schema& StringSchema() {
  static const Schema* s = [] {
    auto* x = new Schema();
    x->Type = ValueType::kString;
    x->Optional = true;
    return x;
  }();
  return *s;
}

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

struct Found {
  bool found = false;
  Value v;
  const Schema* s = nullptr;    // v is an attribute value of this schema
  const Resource* r = nullptr;  // v is an element map of this block
  bool count = false;           // v is an element count
};

}  // namespace

ResourceDataTree::ResourceDataTree(std::shared_ptr<const SchemaMap> schema, Value::Map state,
                                   Value::Map prior)
    : schema_(std::move(schema)), state_(std::move(state)), prior_(std::move(prior)) {}

Value ResourceDataTree::Lookup(const Value::Map& obj, std::string_view key, bool with_raw,
                               bool* found_out) const {
  *found_out = false;
  auto segs = Split(key);
  auto top = schema_->find(std::string(segs[0]));
  if (top == schema_->end() || !top->second) return Value();
  Found f;
  f.s = top->second.get();
  auto it = obj.find(top->first);
  f.v = it == obj.end() ? Value() : it->second;
  if (with_raw && !raw_.empty()) f.v = Overlay(f.v, *f.s, top->first, raw_);
  for (size_t i = 1; i < segs.size(); ++i) {
    std::string_view seg = segs[i];
    if (f.count) return Value();
    if (f.r != nullptr) {
      auto a = f.r->Schema.find(std::string(seg));
      if (a == f.r->Schema.end() || !a->second) return Value();
      Value e = f.v.AsMap().count(a->first) ? f.v.AsMap().at(a->first) : Value();
      f.v = e;
      f.s = a->second.get();
      f.r = nullptr;
      continue;
    }
    const Schema& s = *f.s;
    if (s.Type == ValueType::kList || s.Type == ValueType::kSet) {
      if (seg == "#") {
        if (f.v.IsUnknown()) {
          f.v = Value::Unknown();
        } else {
          size_t n = f.v.kind() == Value::Kind::kSet ? f.v.AsSet().Len() : f.v.AsList().size();
          f.v = Value(static_cast<long long>(n));
        }
        f.count = true;
        continue;
      }
      std::vector<Value> items =
          f.v.kind() == Value::Kind::kSet ? f.v.AsSet().List() : f.v.AsList();
      auto n = ParseInt(seg);
      if (!n) return Value();
      Value e;
      bool hit = false;
      if (f.v.kind() == Value::Kind::kSet) {
        auto codes = f.v.AsSet().Codes();
        for (size_t j = 0; j < codes.size(); ++j)
          if (codes[j] == *n) {
            e = items[j];
            hit = true;
          }
      }
      if (!hit) {
        if (*n < 0 || static_cast<size_t>(*n) >= items.size()) {
          e = Value();
        } else {
          e = items[static_cast<size_t>(*n)];
        }
      }
      f.v = e;
      if (auto r = s.ElemResource()) {
        f.r = r.get();
        f.s = nullptr;
      } else {
        auto es = s.ElemSchema();
        f.s = es ? es.get() : &StringSchema();
      }
      continue;
    }
    if (s.Type == ValueType::kMap) {
      if (seg == "%" || seg == "#") {
        f.v =
            f.v.IsUnknown() ? Value::Unknown() : Value(static_cast<long long>(f.v.AsMap().size()));
        f.count = true;
        continue;
      }
      auto m = f.v.AsMap().find(std::string(seg));
      f.v = m == f.v.AsMap().end() ? Value() : m->second;
      auto es = s.ElemSchema();
      f.s = es ? es.get() : &StringSchema();
      continue;
    }
    return Value();  // a primitive has no parts
  }
  *found_out = true;
  if (f.count) return f.v;
  if (f.r != nullptr) return FillElement(f.v, *f.r, false);
  if (f.v.IsUnknown()) return f.v;
  return FillValue(f.v, *f.s, false);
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

std::pair<Value, Value> ResourceDataTree::GetChange(std::string_view key) const {
  bool found = false;
  Value old = Lookup(prior_, key, false, &found);
  if (old.IsUnknown()) old = Value();
  return {old, Get(key)};
}

bool ResourceDataTree::HasChange(std::string_view key) const {
  auto [o, n] = GetChange(key);
  return !(o == n);
}

Status ResourceDataTree::Set(std::string_view key, const Value& v) {
  if (key.find('.') != std::string_view::npos)
    return qv::Errorf("Invalid address to set: %q (only top-level attributes can be set)", key);
  auto it = schema_->find(std::string(key));
  if (it == schema_->end() || !it->second) return qv::Errorf("Invalid address to set: %q", key);
  Result<Value> c = ConvertValue(v, *it->second, it->first);
  if (!c.ok()) return c.status();
  state_[it->first] = std::move(c).value();
  // The attribute now holds what the handler wrote, not the configured text.
  auto r = raw_.lower_bound(it->first);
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
