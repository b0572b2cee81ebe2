/*
 * Checks a configuration against its schema and collects the findings, and separately fills in
 * defaults. ValidateConfig starts a Validator at the top-level map; Block visits the attributes
 * the schema names, Attribute settles presence, default and conflicts, and Collection checks sizes
 * and goes back into Block for nested elements. Dotted keys and attribute paths grow side by side
 * on the way down: the key goes into messages, the path into the Diag. ApplyDefaults walks the
 * same tree through DefaultsIn and reports nothing.
 */
#include "framework/validate.h"

#include <charconv>

#include "base/format.h"
#include "framework/schema_values.h"
#include "framework/set.h"

namespace framework {

namespace {

struct Validator {
  const Value::Map& root;
  std::vector<Diag>* out;

  void Error(std::string msg, const AttrPath& p) { out->push_back({true, std::move(msg), "", p}); }

  void RunFunc(const ValidateFunc& fn, const Value& v, const std::string& key, const AttrPath& p) {
    // A value with an unknown anywhere inside is not validated, since its final content is not
    // settled. For ["x", unknown] the list's own validator is skipped, while the element validator
    // still runs on "x".
    if (!fn || !v.IsWhollyKnown()) return;
    // Provider code may throw; a std::exception becomes an error on this attribute and the walk
    // goes on.
    try {
      Diagnostics d = fn(v, key);
      for (auto& w : d.warnings) out->push_back({false, w, "", p});
      for (auto& e : d.errors) out->push_back({true, e.message(), "", p});
    } catch (const std::exception& e) {
      Error(qv::Sprintf("%s: validation failed: %s", key, e.what()), p);
    }
  }

  // The value under an absolute dotted key of the configuration; keys into a
  // list without an index, or into a set, name nothing.
  bool Resolve(const std::string& key, Value* found) {
    const Value* cur = nullptr;
    // cur points into holder, so holder has to live until *found has been copied.
    Value holder(root);
    cur = &holder;
    size_t start = 0;
    while (true) {
      size_t dot = key.find('.', start);
      std::string seg = key.substr(start, dot == std::string::npos ? dot : dot - start);
      if (cur->kind() == Value::Kind::kMap) {
        auto it = cur->AsMap().find(seg);
        if (it == cur->AsMap().end()) return false;
        cur = &it->second;
      } else if (cur->kind() == Value::Kind::kList) {
        int64_t i = 0;
        auto [p, ec] = std::from_chars(seg.data(), seg.data() + seg.size(), i);
        // The whole segment has to be a number inside the list: in "rule.0.port" the 0 selects the
        // first element, while "rule.port" and "rule.0x.port" resolve to nothing.
        if (ec != std::errc() || p != seg.data() + seg.size() || i < 0 ||
            static_cast<size_t>(i) >= cur->AsList().size())
          return false;
        cur = &cur->AsList()[static_cast<size_t>(i)];
      } else {
        return false;
      }
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    *found = *cur;
    return true;
  }

  // Walks the schema rather than the config, so that absent attributes are seen too, as null;
  // Required and defaults depend on this.
  void Block(const SchemaMap& m, const Value::Map& config, const std::string& prefix,
             const AttrPath& path) {
    for (const auto& [name, s] : m) {
      if (!s) continue;
      auto it = config.find(name);
      Value v = it == config.end() ? Value() : it->second;
      Attribute(name, *s, v, prefix + name, Append(path, name));
    }
  }

  void Attribute(const std::string& name, const Schema& s, Value v, const std::string& key,
                 const AttrPath& p) {
    if (v.IsUnknown()) return;
    bool is_block = static_cast<bool>(s.ElemResource());
    bool configured = !v.IsNull();
    if (is_block && configured) {
      size_t n = v.kind() == Value::Kind::kSet ? v.AsSet().Len() : v.AsList().size();
      configured = n > 0;  // no block written is the same as none
    }
    // This comes before defaults are loaded, so a computed-only attribute is either refused or
    // left alone.
    if (IsComputedOnly(s)) {
      if (configured) Error(qv::Sprintf("\"%s\": this field cannot be set", key), p);
      return;
    }
    if (!configured) {
      Result<Value> d = Value();
      try {
        d = s.DefaultValue();
      } catch (const std::exception& e) {
        d = qv::Errorf("%s", e.what());
      }
      if (!d.ok()) {
        Error(qv::Sprintf("%s: error loading default: %s", key, d.status().message()), p);
        return;
      }
      if (!d->IsNull()) {
        Result<Value> c = ConvertValue(*d, s, key);
        if (!c.ok()) {
          Error(c.status().message(), p);
          return;
        }
        v = *c;  // defaults are validated like configured values
      } else {
        if (s.Required) Error(qv::Sprintf("\"%s\": required field is not set", key), p);
        return;
      }
    } else {
      // Only attributes actually written are tested for conflicts; one filled from its default
      // does not get here. An unknown other value is passed over, as it may still turn out null.
      for (const auto& other : s.ConflictsWith) {
        Value ov;
        if (Resolve(other, &ov) && !ov.IsNull() && !ov.IsUnknown())
          Error(qv::Sprintf("\"%s\": conflicts with %s", key, other), p);
      }
    }
    switch (s.Type) {
      case ValueType::kList:
      case ValueType::kSet:
        Collection(s, v, key, p);
        return;
      case ValueType::kMap:
        RunFunc(s.ValidateFn, v, key, p);
        if (auto e = s.ElemSchema()) {
          for (const auto& [k, x] : v.AsMap()) {
            if (x.IsUnknown()) continue;
            RunFunc(e->ValidateFn, x, key + "." + k, AppendKey(p, k));
          }
        }
        return;
      default:
        RunFunc(s.ValidateFn, v, key, p);
    }
  }

  void Collection(const Schema& s, const Value& v, const std::string& key, const AttrPath& p) {
    bool is_set = v.kind() == Value::Kind::kSet;
    std::vector<Value> items = is_set ? v.AsSet().List() : v.AsList();
    std::vector<HashCode> codes = is_set ? v.AsSet().Codes() : std::vector<HashCode>{};
    int n = static_cast<int>(items.size());
    if (s.MaxItems > 0 && n > s.MaxItems)
      Error(qv::Sprintf("%s: attribute supports %d item maximum, config has %d declared", key,
                        s.MaxItems, n),
            p);
    // A block list with nothing written and no default does not reach this test, so its absence is
    // caught by Required alone. A plain list written as [] does reach it.
    if (s.MinItems > 0 && n < s.MinItems)
      Error(qv::Sprintf("%s: attribute supports %d item as a minimum, config has %d declared", key,
                        s.MinItems, n),
            p);
    auto r = s.ElemResource();
    auto es = s.ElemSchema();
    for (int i = 0; i < n; ++i) {
      const Value& e = items[static_cast<size_t>(i)];
      if (e.IsUnknown()) continue;
      std::string ekey =
          key + "." + (is_set ? std::to_string(codes[static_cast<size_t>(i)]) : std::to_string(i));
      // Set elements cannot be addressed: point at the set itself.
      AttrPath ep = is_set ? p : AppendIndex(p, i);
      if (r) {
        Block(r->Schema, e.AsMap(), ekey + ".", ep);
      } else if (es) {
        RunFunc(es->ValidateFn, e, ekey, ep);
      }
    }
    // The whole collection last: the place for checks across the attributes
    // of one block element, which no attribute's own validator can see.
    RunFunc(s.ValidateFn, v, key, p);
  }
};

// Returns v unchanged wherever no default can be had; a default that fails to load or to convert
// is left for ValidateConfig to report.
Value DefaultsIn(const Schema& s, const Value& v) {
  if (v.IsUnknown()) return v;
  if (v.IsNull()) {
    if (IsComputedOnly(s)) return v;
    Result<Value> d = Value();
    try {
      d = s.DefaultValue();
    } catch (...) {
      return v;
    }
    if (!d.ok() || d->IsNull()) return v;
    Result<Value> c = ConvertValue(*d, s, "default");
    return c.ok() ? *c : v;
  }
  auto r = s.ElemResource();
  if (!r) return v;
  if (v.kind() == Value::Kind::kList) {
    Value::List out;
    for (const auto& e : v.AsList())
      out.push_back(e.IsUnknown() ? e : Value(ApplyDefaults(r->Schema, e.AsMap())));
    return Value(std::move(out));
  }
  if (v.kind() == Value::Kind::kSet) {
    std::vector<Value> out;
    for (const auto& e : v.AsSet().List())
      out.push_back(e.IsUnknown() ? e : Value(ApplyDefaults(r->Schema, e.AsMap())));
    // Defaults may change what the hash sees, so the set is built again from the filled elements
    // instead of reusing the old codes.
    return Value(Set(v.AsSet().hash_func(), out));
  }
  return v;
}

}  // namespace

std::vector<Diag> ValidateConfig(const SchemaMap& schema, const Value::Map& config) {
  std::vector<Diag> out;
  Validator v{config, &out};
  v.Block(schema, config, "", {});
  return out;
}

// Each attribute that has a schema gets a key in the result, holding null where there is neither a
// value nor a default.
Value::Map ApplyDefaults(const SchemaMap& schema, const Value::Map& config) {
  Value::Map out = config;
  for (const auto& [name, s] : schema) {
    if (!s) continue;
    auto it = out.find(name);
    Value v = it == out.end() ? Value() : it->second;
    out[name] = DefaultsIn(*s, v);
  }
  return out;
}

}  // namespace framework
