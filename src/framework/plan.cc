#include "framework/plan.h"

#include <algorithm>

#include "base/format.h"
#include "framework/codec.h"
#include "framework/equivalence.h"
#include "framework/resource_data_tree.h"
#include "framework/set.h"
#include "framework/value_conversion.h"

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
  bool updating;  // the object exists (prior is not null)
  Plan* plan;
  bool in_set = false;  // planning a set element: its paths cannot be addressed

  void Replace(const PathLink& at) {
    // Paths inside a set element cannot be addressed: the set decides for them.
    if (!in_set) plan->requires_replace.push_back(at.Path());
  }

  // A computed value: the prior one, or unknown until apply.
  static Value Computed(const Value& prior, bool has_prior) {
    return has_prior ? prior : Value::Unknown();
  }

  // up: the element's own step (null at the top).
  Value::Map Block(const SchemaMap& m, const Value::Map& config, const Value::Map* prior,
                   const std::string& prefix, const PathLink* up) {
    static const Value kNull;
    Value::Map out;
    for (const auto& [name, s] : m) {
      if (!s) continue;
      auto c = config.find(name);
      const Value* pv = &kNull;
      if (prior) {
        auto p = prior->find(name);
        if (p != prior->end()) pv = &p->second;
      }
      const PathLink at{up, PathStep::Kind::kAttr, &name};
      out.emplace_hint(out.end(), name,
                       Attr(*s, c == config.end() ? kNull : c->second, *pv, prior != nullptr,
                            prefix + name, at));
    }
    return out;
  }

  Value Attr(const Schema& s, const Value& c, const Value& p, bool has_prior,
             const std::string& key, const PathLink& path) {
    if (IsComputedOnly(s)) return Computed(p, has_prior);
    Value planned;
    if (c.IsUnknown()) {
      planned = Value::Unknown();  // known at apply
    } else {
      switch (s.Type) {
        case ValueType::kList:
          planned = s.ElemResource() ? BlockList(s, c, p, has_prior, key, path)
                                     : Collection(s, c, p, has_prior, key);
          break;
        case ValueType::kSet:
          planned = s.ElemResource() ? BlockSet(s, c, p, has_prior, key, path)
                                     : Collection(s, c, p, has_prior, key);
          break;
        case ValueType::kMap:
          planned = Collection(s, c, p, has_prior, key);
          break;
        default:
          planned = Primitive(s, c, p, has_prior, key);
      }
    }
    // An unknown may turn out different from the prior value: the replacement is
    // planned now, as the plan at apply will have it.
    if (s.ForceNew && updating && (!Settled(s, planned) || !Unchanged(s, planned, p)))
      Replace(path);
    return planned;
  }

  bool Unchanged(const Schema& s, const Value& a, const Value& b) {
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
    // Only unset leaves a computed value to the service: "" written is planned
    // as written, as 0 and false are, for Terraform takes no other plan of a
    // configured value (the schema refuses "" where the service cannot keep it).
    Value n = c.IsNull() ? Default(s) : c;
    if (n.IsNull()) {
      if (s.Computed) return Computed(p, has_prior);
      return IsNullOrZero(p) ? p : Value();  // unset and empty are the same
    }
    // A zero value written where the prior is unset (null) is planned as written:
    // Terraform takes a plan only of the value written or of a prior value, and
    // what reads it must see the value written (a condition over false, say).
    if (has_prior && !p.IsNull() && PrimitiveText(p) == PrimitiveText(n)) return p;
    // Another form of the value held is no change; an update sends the form written.
    if (has_prior && !p.IsNull() && !p.IsUnknown() && s.Equivalent && s.Equivalent(p, n)) {
      plan->raw[key] = n;
      return p;
    }
    return n;
  }

  Value Collection(const Schema& s, const Value& c, const Value& p, bool has_prior,
                   const std::string& key) {
    Value n = c.IsNull() ? Default(s) : c;
    if (n.IsNull()) {
      if (s.Computed) return Computed(p, has_prior);
      return IsNullOrZero(p) ? p : Value();
    }
    if (!n.IsWhollyKnown()) return n;  // unknown elements stay as configured
    // An empty collection written where the prior is unset is planned as
    // written, as a zero value is (Primitive).
    if (has_prior && !p.IsNull() && p.IsWhollyKnown()) {
      bool same = s.Type == ValueType::kSet ? SortedCodes(s, n, true) == SortedCodes(s, p, false)
                                            : SameTexts(n, p);
      // Another form of the collection held is no change either.
      if (!same) same = framework::Equivalent(s, p, n);
      if (same) {
        if (!Identical(p, n)) plan->raw[key] = n;  // sent as written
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
                  const std::string& key, const PathLink& path) {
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
      const PathLink at{&path, PathStep::Kind::kIndex, nullptr, static_cast<int64_t>(i)};
      out.push_back(Value(Block(r.Schema, e.AsMap(), hp ? &pl[i].AsMap() : nullptr,
                                key + "." + std::to_string(i) + ".", &at)));
    }
    if (has_prior && Value(out) == (p.IsNull() ? Value(Value::List{}) : p)) return p;
    return Value(std::move(out));
  }

  // Each configured element is planned as new; one that a prior element is
  // another form of (the same code, or an equivalent element) is unchanged and
  // keeps the prior element, computed values and all. An element whose
  // identity holds an unknown stays its own element.
  Value BlockSet(const Schema& s, const Value& c, const Value& p, bool has_prior,
                 const std::string& key, const PathLink& path) {
    std::vector<Value> items = c.AsSet().List();
    if (items.empty() && s.Computed && has_prior) return p;
    const auto& r = *s.ElemResource();
    HashFunc hash = SetHashOf(s);
    std::vector<Value> prior_elems;
    std::vector<HashCode> prior_codes;
    if (has_prior && p.kind() == Value::Kind::kSet)
      for (const auto& e : p.AsSet().List()) {
        Value filled = FillElement(e, r, false);
        prior_elems.push_back(e);
        prior_codes.push_back(hash(filled));
      }
    std::vector<bool> used(prior_elems.size(), false);
    auto prior_for = [&](const Value& el, HashCode code) -> const Value* {
      for (int pass = 0; pass < 2; ++pass)
        for (size_t j = 0; j < prior_elems.size(); ++j) {
          if (used[j]) continue;
          if (pass == 0 ? prior_codes[j] == code : EquivalentElements(r, prior_elems[j], el)) {
            used[j] = true;
            return &prior_elems[j];
          }
        }
      return nullptr;
    };
    Set out(hash);
    for (const auto& e : items) {
      if (e.IsUnknown()) {
        out.Add(e);
        continue;
      }
      bool was = in_set;
      in_set = true;
      const PathLink at{&path, PathStep::Kind::kIndex, nullptr, 0};
      Value el(Block(r.Schema, e.AsMap(), nullptr, "", &at));
      in_set = was;
      Value filled = FillElement(el, r, true, /*known_only=*/false);
      HashCode code = hash(filled);
      if (code == kUnknownCode) {
        out.Add(std::move(el));
        continue;
      }
      const Value* same = prior_for(el, code);
      if (same == nullptr) {
        out.Add(std::move(el));
        continue;
      }
      // The prior element stands for the configured one: an update sends what
      // is written where the two forms differ.
      Value held = *same;
      HashCode kept = hash(held);
      for (const auto& [name, v] : el.AsMap()) {
        auto h = same->AsMap().find(name);
        if (v.IsUnknown() || v.IsNull() || (h != same->AsMap().end() && Identical(h->second, v)))
          continue;
        auto as = r.Schema.find(name);
        if (as == r.Schema.end() || !as->second || as->second->ElemResource()) continue;
        plan->raw[key + "." + std::to_string(kept) + "." + name] = v;
      }
      out.Add(*same);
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
  Planner planner{updating, &plan};
  try {
    plan.planned = planner.Block(*schema, config, updating ? &prior.AsMap() : nullptr, "", nullptr);
  } catch (const std::exception& e) {
    return qv::Errorf("planning failed: %s", e.what());
  }
  return plan;
}

namespace {

// The computed attributes the service renews when the object changes, unknown
// in a plan that updates it (framework/schema.h: RenewedOnUpdate, RenewedWith).
void Renew(const SchemaMap& schema, const Value& prior, Value::Map* planned) {
  if (prior.kind() != Value::Kind::kMap) return;  // created: computed ones are unknown
  const bool renews = std::any_of(schema.begin(), schema.end(), [](const auto& a) {
    return a.second && (a.second->RenewedOnUpdate || !a.second->RenewedWith.empty());
  });
  if (!renews) return;
  const Value::Map& held = prior.AsMap();
  auto changed = [&](const std::string& name) {
    auto n = planned->find(name);
    auto p = held.find(name);
    return !Identical(n == planned->end() ? Value() : n->second,
                      p == held.end() ? Value() : p->second);
  };
  bool updates = false;
  for (const auto& [name, s] : schema) {
    if (s && !s->RenewedOnUpdate && s->RenewedWith.empty() && changed(name)) {
      updates = true;
      break;
    }
  }
  for (const auto& [name, s] : schema) {
    if (!s) continue;
    bool renewed = s->RenewedOnUpdate && updates;
    for (const std::string& by : s->RenewedWith) renewed = renewed || changed(by);
    if (renewed) (*planned)[name] = Value::Unknown();
  }
}

}  // namespace

Result<Plan> PlanResource(const Resource& r, std::shared_ptr<const SchemaMap> schema,
                          const Value& prior, const Value::Map& config) {
  QV_ASSIGN_OR_RETURN(Plan plan, PlanChange(schema, prior, config));
  if (r.CustomizePlanFn) {
    try {
      QV_RETURN_IF_ERROR(r.CustomizePlanFn(prior, config, &plan.planned));
    } catch (const std::exception& e) {
      return qv::Errorf("planning failed: %s", e.what());
    }
  }
  Renew(*schema, prior, &plan.planned);
  return plan;
}

}  // namespace framework
