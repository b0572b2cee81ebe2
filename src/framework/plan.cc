#include "framework/plan.h"

#include <algorithm>

#include "base/format.h"
#include "framework/codec.h"
#include "framework/resource_data_tree.h"
#include "framework/schema_values.h"
#include "framework/set.h"

namespace framework {

namespace {

bool IsNullOrZero(const Value& v) { return v.IsNull() || (v.IsWhollyKnown() && v.IsZero()); }

std::vector<HashCode> SortedCodes(const Schema& s, const Value& v, bool with_defaults) {
  std::vector<Value> items;
  auto r = s.ElemResource();
  for (const auto& e : v.kind() == Value::Kind::kSet ? v.AsSet().List() : v.AsList())
    items.push_back(r ? FillElement(e, *r, with_defaults) : e);
  std::vector<HashCode> codes = Set(SetHashOf(s), items).Codes();
  std::sort(codes.begin(), codes.end());
  return codes;
}

bool SameTexts(const Value& a, const Value& b) {
  if (a.kind() == Value::Kind::kMap || b.kind() == Value::Kind::kMap) {
    const auto& am = a.AsMap();
    const auto& bm = b.AsMap();
    if (am.size() != bm.size()) return false;
    for (auto i = am.begin(), j = bm.begin(); i != am.end(); ++i, ++j)
      if (i->first != j->first || PrimitiveText(i->second) != PrimitiveText(j->second))
        return false;
    return true;
  }
  const auto& al = a.AsList();
  const auto& bl = b.AsList();
  if (al.size() != bl.size()) return false;
  for (size_t i = 0; i < al.size(); ++i)
    if (PrimitiveText(al[i]) != PrimitiveText(bl[i])) return false;
  return true;
}

struct Planner {
  bool updating;          // the object exists (prior is not null)
  const ResourceData* d;  // for difference suppression: configuration over prior
  Plan* plan;
  bool in_set = false;  // planning a set element: nothing may be unknown

  void Replace(const AttrPath& p) {
    // Paths inside a set element cannot be addressed: the set decides for them.
    if (!in_set) plan->requires_replace.push_back(p);
  }

  Value Computed(const Value& prior, bool has_prior) {
    if (has_prior) return prior;
    return in_set ? Value() : Value::Unknown();
  }

  Value::Map Block(const SchemaMap& m, const Value::Map& config, const Value::Map* prior,
                   const std::string& prefix, const AttrPath& path) {
    Value::Map out;
    for (const auto& [name, s] : m) {
      if (!s) continue;
      auto c = config.find(name);
      Value cv = c == config.end() ? Value() : c->second;
      Value pv;
      if (prior) {
        auto p = prior->find(name);
        if (p != prior->end()) pv = p->second;
      }
      out[name] = Attr(*s, cv, pv, prior != nullptr, prefix + name, Append(path, name));
    }
    return out;
  }

  Value Attr(const Schema& s, const Value& c, const Value& p, bool has_prior,
             const std::string& key, const AttrPath& path) {
    if (IsComputedOnly(s)) return Computed(p, has_prior);
    if (c.IsUnknown()) {
      // Not known yet is not known to be the same: as the SDK does, replace.
      if (s.ForceNew && updating) Replace(path);
      return in_set ? Value() : Value::Unknown();
    }
    Value planned;
    switch (s.Type) {
      case ValueType::kList:
        planned = s.ElemResource() ? BlockList(s, c, p, has_prior, key, path)
                                   : Collection(s, c, p, has_prior);
        break;
      case ValueType::kSet:
        planned = s.ElemResource() ? BlockSet(s, c, p, has_prior, key, path)
                                   : Collection(s, c, p, has_prior);
        break;
      case ValueType::kMap:
        planned = Collection(s, c, p, has_prior);
        break;
      default:
        planned = Primitive(s, c, p, has_prior, key);
    }
    if (s.ForceNew && updating && planned.IsWhollyKnown() && !Equivalent(s, planned, p))
      Replace(path);
    return planned;
  }

  bool Equivalent(const Schema& s, const Value& a, const Value& b) {
    switch (s.Type) {
      case ValueType::kSet:
        return SortedCodes(s, a, false) == SortedCodes(s, b, false);
      case ValueType::kList:
      case ValueType::kMap:
        if (s.ElemResource()) return a == b;
        return SameTexts(a, b);
      default:
        return PrimitiveText(a) == PrimitiveText(b);
    }
  }

  Value Default(const Schema& s) {
    Result<Value> d = s.DefaultValue();
    if (!d.ok() || d->IsNull()) return Value();
    Result<Value> conv = ConvertValue(*d, s, "default");
    return conv.ok() ? *conv : Value();
  }

  Value Primitive(const Schema& s, const Value& c, const Value& p, bool has_prior,
                  const std::string& key) {
    Value n = c.IsNull() ? Default(s) : c;
    if (n.IsNull()) {
      if (s.Computed) return Computed(p, has_prior);
      return IsNullOrZero(p) ? p : Value();  // unset and empty are the same
    }
    if (s.StateFn) {
      plan->raw[key] = n;
      Result<Value> conv = ConvertValue(Value(s.StateFn(n)), s, key);
      if (conv.ok()) n = *conv;
    }
    if (has_prior && PrimitiveText(p) == PrimitiveText(n)) return p;
    if (s.DiffSuppressFn &&
        s.DiffSuppressFn(key, has_prior ? PrimitiveText(p) : "", PrimitiveText(n), d))
      return p;
    return n;
  }

  Value Collection(const Schema& s, const Value& c, const Value& p, bool has_prior) {
    Value n = c.IsNull() ? Default(s) : c;
    if (n.IsNull()) {
      if (s.Computed) return Computed(p, has_prior);
      return IsNullOrZero(p) ? p : Value();
    }
    if (!n.IsWhollyKnown()) return n;
    if (has_prior && p.IsWhollyKnown()) {
      if (s.Type == ValueType::kSet) {
        if (SortedCodes(s, n, true) == SortedCodes(s, p, false)) return p;
      } else if (SameTexts(n, p)) {
        return p;
      }
    }
    if (s.Type == ValueType::kSet) {
      auto items = n.AsSet().List();
      return Value(Set(SetHashOf(s), items));
    }
    return n;
  }

  Value BlockList(const Schema& s, const Value& c, const Value& p, bool has_prior,
                  const std::string& key, const AttrPath& path) {
    const auto& cl = c.AsList();
    const auto& pl = p.AsList();
    if (cl.empty() && s.Computed && has_prior) return p;
    const auto& r = *s.ElemResource();
    Value::List out;
    for (size_t i = 0; i < cl.size(); ++i) {
      const Value& e = cl[i];
      if (e.IsUnknown()) {
        out.push_back(e);
        continue;
      }
      bool hp = has_prior && i < pl.size() && pl[i].kind() == Value::Kind::kMap;
      out.push_back(Value(Block(r.Schema, e.AsMap(), hp ? &pl[i].AsMap() : nullptr,
                                key + "." + std::to_string(i) + ".",
                                AppendIndex(path, static_cast<int64_t>(i)))));
    }
    if (has_prior && Value(out) == (p.IsNull() ? Value(Value::List{}) : p)) return p;
    return Value(std::move(out));
  }

  Value BlockSet(const Schema& s, const Value& c, const Value& p, bool has_prior,
                 const std::string& key, const AttrPath& path) {
    std::vector<Value> items = c.AsSet().List();
    if (items.empty() && s.Computed && has_prior) return p;
    const auto& r = *s.ElemResource();
    std::vector<Value> planned;
    std::vector<std::map<std::string, Value>> raws;
    bool known = true;
    for (const auto& e : items) {
      if (!e.IsWhollyKnown()) known = false;
      if (e.IsUnknown()) {
        planned.push_back(e);
        raws.emplace_back();
        continue;
      }
      // Each element is planned as new; its raw texts are filed under its code below.
      std::map<std::string, Value> saved;
      saved.swap(plan->raw);
      bool was = in_set;
      in_set = true;
      Value::Map pe = Block(r.Schema, e.AsMap(), nullptr, "", AppendIndex(path, 0));
      in_set = was;
      saved.swap(plan->raw);
      raws.push_back(std::move(saved));
      planned.push_back(FillElement(Value(std::move(pe)), r, true));
    }
    if (!known) return Value(Set(SetHashOf(s), planned));
    Set out(SetHashOf(s));
    for (size_t i = 0; i < planned.size(); ++i) {
      Value el = planned[i];
      HashCode code = SetHashOf(s)(el);
      for (auto& [k, v] : raws[i]) plan->raw[key + "." + std::to_string(code) + "." + k] = v;
      out.Add(planned[i]);
    }
    Value result(out);
    if (has_prior && p.IsWhollyKnown()) {
      if (SortedCodes(s, result, false) == SortedCodes(s, p, false)) return p;
    }
    if (updating) {
      bool nested_force_new = false;
      for (const auto& [n, as] : r.Schema)
        if (as && as->ForceNew) nested_force_new = true;
      if (nested_force_new && !s.ForceNew &&
          SortedCodes(s, result, false) != SortedCodes(s, p, false))
        Replace(path);
    }
    return result;
  }
};

}  // namespace

Result<Plan> PlanChange(std::shared_ptr<const SchemaMap> schema, const Value& prior,
                        const Value::Map& config) {
  Plan plan;
  bool updating = !prior.IsNull();
  ResourceDataTree d(schema, config, updating ? prior.AsMap() : Value::Map{});
  Planner planner{updating, &d, &plan};
  try {
    plan.planned =
        planner.Block(*schema, config, updating ? &prior.AsMap() : nullptr, "", AttrPath{});
  } catch (const std::exception& e) {
    return qv::Errorf("planning failed: %s", e.what());
  }
  return plan;
}

}  // namespace framework
