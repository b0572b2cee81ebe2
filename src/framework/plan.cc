#include "framework/plan.h"

#include <algorithm>

#include "base/format.h"
#include "framework/codec.h"
#include "framework/resource_data_tree.h"
#include "framework/set.h"
#include "framework/value_conversion.h"

namespace framework {

namespace {

bool IsNullOrZero(const Value& v) { return v.IsNull() || (v.IsWhollyKnown() && v.IsZero()); }

// "" written for a string the service may compute means "let it decide", as it
// does for the service itself; 0 and false stay values.
bool IsEmptyComputedText(const Schema& s, const Value& c) {
  return s.Computed && s.Type == ValueType::kString && c.kind() == Value::Kind::kString &&
         c.AsString().empty();
}

// A map without its null values, which no service keeps; one of nothing but
// nulls is no map.
Value WithoutNullValues(const Value& c) {
  if (c.kind() != Value::Kind::kMap || c.AsMap().empty()) return c;
  Value::Map out;
  for (const auto& [k, v] : c.AsMap())
    if (!v.IsNull()) out.emplace(k, v);
  return out.empty() ? Value() : Value(std::move(out));
}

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

// True when the value holds no unknown that decides what it is: a set of blocks
// may hold unknown computed attributes of new elements and still be settled.
bool Settled(const Schema& s, const Value& v) {
  if (v.IsUnknown()) return false;
  if (s.Type == ValueType::kSet && s.ElemResource() && v.kind() == Value::Kind::kSet)
    return !v.AsSet().HasUnknown();
  return v.IsWhollyKnown();
}

bool HasForceNew(const Resource& r) {
  for (const auto& [n, s] : r.Schema)
    if (s && s->ForceNew) return true;
  return false;
}

struct Planner {
  bool updating;          // the object exists (prior is not null)
  const ResourceData* d;  // for difference suppression: configuration over prior
  Plan* plan;
  bool in_set = false;  // planning a set element: its paths cannot be addressed

  void Replace(const AttrPath& p) {
    // Paths inside a set element cannot be addressed: the set decides for them.
    if (!in_set) plan->requires_replace.push_back(p);
  }

  // A computed value: the prior one, or unknown until apply.
  static Value Computed(const Value& prior, bool has_prior) {
    return has_prior ? prior : Value::Unknown();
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
    Value planned;
    if (c.IsUnknown()) {
      planned = Value::Unknown();  // known at apply; no state function or suppression yet
    } else {
      switch (s.Type) {
        case ValueType::kList:
          planned = s.ElemResource() ? BlockList(s, c, p, has_prior, key, path)
                                     : Collection(s, ElementStates(s, c, key), p, has_prior);
          break;
        case ValueType::kSet:
          planned = s.ElemResource() ? BlockSet(s, c, p, has_prior, key, path)
                                     : Collection(s, ElementStates(s, c, key), p, has_prior);
          break;
        case ValueType::kMap:
          planned = Collection(s, MapStates(s, WithoutNullValues(c), key), p, has_prior);
          break;
        default:
          planned = Primitive(s, c, p, has_prior, key);
      }
    }
    // An unknown may turn out different from the prior value: the replacement is
    // planned now, as the plan at apply will have it.
    if (s.ForceNew && updating && (!Settled(s, planned) || !Equivalent(s, planned, p)))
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
    Value n = c.IsNull() || (!in_set && IsEmptyComputedText(s, c)) ? Default(s) : c;
    if (n.IsNull()) {
      if (s.Computed) return Computed(p, has_prior);
      return IsNullOrZero(p) ? p : Value();  // unset and empty are the same
    }
    if (s.StateFn) {
      plan->raw[key] = n;
      Result<Value> conv = ConvertValue(Value(s.StateFn(n)), s, key);
      if (conv.ok()) n = *conv;
    }
    // A null prior is an unset value the service holds as zero (framework/unset.h).
    if (has_prior && (PrimitiveText(p) == PrimitiveText(n) || (p.IsNull() && n.IsZero()))) return p;
    if (s.DiffSuppressFn &&
        s.DiffSuppressFn(key, has_prior ? PrimitiveText(p) : "", PrimitiveText(n), d))
      return p;
    return n;
  }

  // A map's configured values through its element schema's state function;
  // the configured texts stay in raw under "key.name".
  Value MapStates(const Schema& s, const Value& c, const std::string& key) {
    auto es = s.ElemSchema();
    if (!es || !es->StateFn || c.kind() != Value::Kind::kMap) return c;
    Value::Map out;
    for (const auto& [k, v] : c.AsMap()) {
      out[k] = v;
      if (v.IsNull() || !v.IsWhollyKnown()) continue;
      plan->raw[key + "." + k] = v;
      Result<Value> conv = ConvertValue(Value(es->StateFn(v)), *es, key + "." + k);
      if (conv.ok()) out[k] = *conv;
    }
    return Value(std::move(out));
  }

  // A list's or set's configured texts through its element schema's state
  // function; the configured collection stays in raw under key.
  Value ElementStates(const Schema& s, const Value& c, const std::string& key) {
    auto es = s.ElemSchema();
    if (!es || !es->StateFn || c.IsNull() || !c.IsWhollyKnown()) return c;
    if (c.kind() != Value::Kind::kList && c.kind() != Value::Kind::kSet) return c;
    std::vector<Value> items = c.kind() == Value::Kind::kSet ? c.AsSet().List() : c.AsList();
    for (Value& v : items) {
      if (v.IsNull()) continue;
      Result<Value> conv = ConvertValue(Value(es->StateFn(v)), *es, key);
      if (conv.ok()) v = *conv;
    }
    plan->raw[key] = c;
    if (c.kind() == Value::Kind::kSet) return Value(Set(SetHashOf(s), items));
    return Value(Value::List(std::move(items)));
  }

  Value Collection(const Schema& s, const Value& c, const Value& p, bool has_prior) {
    Value n = c.IsNull() ? Default(s) : c;
    if (n.IsNull()) {
      if (s.Computed) return Computed(p, has_prior);
      return IsNullOrZero(p) ? p : Value();
    }
    if (!n.IsWhollyKnown()) return n;  // unknown elements stay as configured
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

  // Each configured element is planned as new; one whose code a prior element
  // has is unchanged and keeps the prior element, computed values and all. An
  // element whose identity holds an unknown stays its own element.
  Value BlockSet(const Schema& s, const Value& c, const Value& p, bool has_prior,
                 const std::string& key, const AttrPath& path) {
    std::vector<Value> items = c.AsSet().List();
    if (items.empty() && s.Computed && has_prior) return p;
    const auto& r = *s.ElemResource();
    HashFunc hash = SetHashOf(s);
    std::map<HashCode, Value> prior_by_code;
    if (has_prior && p.kind() == Value::Kind::kSet)
      for (const auto& e : p.AsSet().List()) {
        Value filled = FillElement(e, r, false);
        prior_by_code.emplace(hash(filled), e);
      }
    Set out(hash);
    for (const auto& e : items) {
      if (e.IsUnknown()) {
        out.Add(e);
        continue;
      }
      std::map<std::string, Value> raws;
      raws.swap(plan->raw);
      bool was = in_set;
      in_set = true;
      Value el(Block(r.Schema, e.AsMap(), nullptr, "", AppendIndex(path, 0)));
      in_set = was;
      raws.swap(plan->raw);
      Value filled = FillElement(el, r, true, /*known_only=*/false);
      HashCode code = hash(filled);
      if (code == kUnknownCode) {
        out.Add(std::move(el));  // its texts are filed by the plan at apply
        continue;
      }
      for (auto& [k, v] : raws) plan->raw[key + "." + std::to_string(code) + "." + k] = v;
      auto same = prior_by_code.find(code);
      out.Add(same != prior_by_code.end() ? same->second : std::move(el));
    }
    Value result(out);
    bool settled = !out.HasUnknown();
    if (settled && has_prior && p.IsWhollyKnown() &&
        SortedCodes(s, result, false) == SortedCodes(s, p, false))
      return p;
    // A changed set whose elements hold a ForceNew attribute replaces the object;
    // an element still unknown will be a changed one.
    if (updating && !s.ForceNew && HasForceNew(r) &&
        (!settled || SortedCodes(s, result, false) != SortedCodes(s, p, false)))
      Replace(path);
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

Result<Plan> PlanResource(const Resource& r, std::shared_ptr<const SchemaMap> schema,
                          const Value& prior, const Value::Map& config) {
  QV_ASSIGN_OR_RETURN(Plan plan, PlanChange(std::move(schema), prior, config));
  if (!r.CustomizePlanFn) return plan;
  try {
    QV_RETURN_IF_ERROR(r.CustomizePlanFn(prior, config, &plan.planned));
  } catch (const std::exception& e) {
    return qv::Errorf("planning failed: %s", e.what());
  }
  return plan;
}

}  // namespace framework
