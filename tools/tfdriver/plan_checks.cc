#include "plan_checks.h"

#include <map>

namespace tfdriver {
namespace {

using NB = tfplugin5::Schema::NestedBlock;
using Kind = Value::Kind;

const Value kNull;

const Value& Attr(const Value& obj, const std::string& name) {
  if (obj.kind() != Kind::kMap) return kNull;
  auto it = obj.AsMap().find(name);
  return it == obj.AsMap().end() ? kNull : it->second;
}

Value::List Elements(const Value& v) {
  if (v.kind() == Kind::kList) return v.AsList();
  if (v.kind() == Kind::kSet) return v.AsSet().List();
  return {};
}

// The non-computed part of a block element, for pairing set elements.
nlohmann::json ConfigPart(const tfplugin5::Schema::Block& block, const Value& v) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& a : block.attributes()) {
    if (!a.computed()) out[a.name()] = Canonical(Attr(v, a.name()));
  }
  for (const auto& b : block.block_types()) out[b.type_name()] = Canonical(Attr(v, b.type_name()));
  return out;
}

}  // namespace

Value ProposedNew(const tfplugin5::Schema::Block& block, const Value& prior, const Value& config) {
  if (config.IsNull() || config.IsUnknown()) return config;
  Value::Map out;
  for (const auto& a : block.attributes()) {
    const Value& c = Attr(config, a.name());
    const Value& p = Attr(prior, a.name());
    if (a.computed() && !a.optional() && !a.required()) {
      out[a.name()] = p;
    } else if (a.computed() && a.optional()) {
      out[a.name()] = c.IsNull() ? p : c;
    } else {
      out[a.name()] = c;
    }
  }
  for (const auto& b : block.block_types()) {
    const std::string& n = b.type_name();
    const Value& c = Attr(config, n);
    const Value& p = Attr(prior, n);
    switch (b.nesting()) {
      case NB::SINGLE:
      case NB::GROUP:
        out[n] = ProposedNew(b.block(), p, c);
        break;
      case NB::LIST: {
        Value::List cl = Elements(c), pl = Elements(p), res;
        for (size_t i = 0; i < cl.size(); ++i) {
          res.push_back(ProposedNew(b.block(), i < pl.size() ? pl[i] : kNull, cl[i]));
        }
        out[n] = c.IsUnknown() ? c : Value(res);
        break;
      }
      case NB::SET: {
        Value::List cl = Elements(c), pl = Elements(p), res;
        std::vector<bool> used(pl.size(), false);
        for (const auto& ce : cl) {
          nlohmann::json key = ConfigPart(b.block(), ce);
          const Value* match = nullptr;
          for (size_t i = 0; i < pl.size() && match == nullptr; ++i) {
            if (!used[i] && ConfigPart(b.block(), pl[i]) == key) {
              used[i] = true;
              match = &pl[i];
            }
          }
          res.push_back(ProposedNew(b.block(), match ? *match : kNull, ce));
        }
        out[n] = c.IsUnknown() ? c : Value(res);
        break;
      }
      case NB::MAP: {
        Value::Map res;
        if (c.kind() == Kind::kMap) {
          for (const auto& [k, ce] : c.AsMap()) {
            const Value* pe = nullptr;
            if (p.kind() == Kind::kMap) {
              auto it = p.AsMap().find(k);
              if (it != p.AsMap().end()) pe = &it->second;
            }
            res[k] = ProposedNew(b.block(), pe ? *pe : kNull, ce);
          }
        }
        out[n] = c.IsUnknown() ? c : Value(res);
        break;
      }
      default:
        out[n] = c;
    }
  }
  return Value(out);
}

namespace {

void PlanBlock(const std::string& at, const tfplugin5::Schema::Block& block, const Value& prior,
               const Value& config, const Value& planned, bool legacy, Findings* out) {
  for (const auto& a : block.attributes()) {
    const Value& c = Attr(config, a.name());
    const Value& p = Attr(prior, a.name());
    const Value& pl = Attr(planned, a.name());
    std::string where = at + "." + a.name();
    if (SameValue(pl, c)) continue;                                // equals the configuration
    if (!p.IsNull() && !c.IsNull() && SameValue(pl, p)) continue;  // keeps an equivalent prior
    if (a.computed() && c.IsNull()) continue;                      // computed: any value or unknown
    if (a.computed() && !a.optional() && !a.required()) continue;
    if (!p.IsNull() && c.IsNull() && SameValue(pl, p) && a.computed()) continue;
    out->Add(legacy, "Provider produced invalid plan for " + where + ": planned value " +
                         Display(pl) + " does not match config value " + Display(c) +
                         (p.IsNull() ? "" : " nor prior value " + Display(p)));
  }
  for (const auto& b : block.block_types()) {
    const std::string& n = b.type_name();
    std::string where = at + "." + n;
    const Value& c = Attr(config, n);
    const Value& p = Attr(prior, n);
    const Value& pl = Attr(planned, n);
    if (pl.IsUnknown()) {
      out->Add(legacy, "Provider produced invalid plan for " + where +
                           ": a block may not be planned as unknown");
      continue;
    }
    switch (b.nesting()) {
      case NB::SINGLE:
      case NB::GROUP:
        if (pl.IsNull() != c.IsNull()) {
          out->Add(legacy, "Provider produced invalid plan for " + where + ": block " +
                               (pl.IsNull() ? "planned for absence but config wants existence"
                                            : "planned for existence but config wants absence"));
        } else if (!pl.IsNull()) {
          PlanBlock(where, b.block(), p, c, pl, legacy, out);
        }
        break;
      case NB::LIST:
      case NB::MAP: {
        if (pl.IsNull()) {
          out->Add(legacy, "Provider produced invalid plan for " + where +
                               ": attribute representing nested blocks must be empty to "
                               "indicate no blocks, not null");
          break;
        }
        if (b.nesting() == NB::LIST) {
          Value::List cl = Elements(c), pll = Elements(pl), prl = Elements(p);
          if (cl.size() != pll.size()) {
            out->Add(legacy, "Provider produced invalid plan for " + where +
                                 ": block count in plan (" + std::to_string(pll.size()) +
                                 ") disagrees with count in config (" + std::to_string(cl.size()) +
                                 ")");
            break;
          }
          for (size_t i = 0; i < cl.size(); ++i) {
            PlanBlock(where + "[" + std::to_string(i) + "]", b.block(),
                      i < prl.size() ? prl[i] : kNull, cl[i], pll[i], legacy, out);
          }
        } else if (c.kind() == Kind::kMap && pl.kind() == Kind::kMap) {
          if (c.AsMap().size() != pl.AsMap().size()) {
            out->Add(legacy, "Provider produced invalid plan for " + where +
                                 ": block keys in plan disagree with config");
            break;
          }
          for (const auto& [k, ce] : c.AsMap()) {
            auto it = pl.AsMap().find(k);
            if (it == pl.AsMap().end()) {
              out->Add(legacy, "Provider produced invalid plan for " + where + ": block key \"" +
                                   k + "\" missing from plan");
              continue;
            }
            const Value* pe = nullptr;
            if (p.kind() == Kind::kMap && p.AsMap().contains(k)) pe = &p.AsMap().at(k);
            PlanBlock(where + "[\"" + k + "\"]", b.block(), pe ? *pe : kNull, ce, it->second,
                      legacy, out);
          }
        }
        break;
      }
      case NB::SET:
        if (pl.IsNull()) {
          out->Add(legacy, "Provider produced invalid plan for " + where +
                               ": attribute representing nested blocks must be empty to "
                               "indicate no blocks, not null");
        }
        break;
      default:
        break;
    }
  }
}

// Terraform's rule between two values of one object: every value known in
// `planned` comes back in `actual` unchanged, an unknown is a wildcard, set
// elements correlate both ways (a set may shrink, never grow), lists and maps
// keep their indexes and keys. Problems go to `problems` when it is given;
// the result says whether there were none.
bool Compatible(const std::string& at, const Value& planned, const Value& actual,
                std::vector<std::string>* problems) {
  auto fail = [&](const std::string& msg) {
    if (problems != nullptr) problems->push_back(at + ": " + msg);
    return false;
  };
  if (planned.IsUnknown()) return true;
  if (actual.IsUnknown()) return fail("was known, but now unknown");
  if (planned.IsNull() != actual.IsNull()) {
    return fail("was " + (planned.IsNull() ? std::string("null") : Display(planned)) +
                ", but now " + (actual.IsNull() ? std::string("null") : Display(actual)));
  }
  if (planned.IsNull()) return true;
  if (planned.kind() == Kind::kMap && actual.kind() == Kind::kMap) {
    bool ok = true;
    for (const auto& [k, pv] : planned.AsMap()) {
      auto it = actual.AsMap().find(k);
      if (it == actual.AsMap().end()) {
        ok = fail("element \"" + k + "\" has vanished");
        continue;
      }
      ok = Compatible(at + "." + k, pv, it->second, problems) && ok;
    }
    for (const auto& [k, av] : actual.AsMap())
      if (!planned.AsMap().contains(k)) ok = fail("new element \"" + k + "\" has appeared");
    return ok;
  }
  if (planned.kind() == Kind::kList && actual.kind() == Kind::kList) {
    const auto& pl = planned.AsList();
    const auto& al = actual.AsList();
    bool ok = true;
    for (size_t i = 0; i < pl.size() || i < al.size(); ++i) {
      if (i >= al.size()) {
        ok = fail("element " + std::to_string(i) + " has vanished");
      } else if (i >= pl.size()) {
        ok = fail("new element " + std::to_string(i) + " has appeared");
      } else {
        ok = Compatible(at + "[" + std::to_string(i) + "]", pl[i], al[i], problems) && ok;
      }
    }
    return ok;
  }
  if (planned.kind() == Kind::kSet && actual.kind() == Kind::kSet) {
    Value::List pl = planned.AsSet().List(), al = actual.AsSet().List();
    bool ok = true;
    for (const auto& pe : pl) {
      bool found = false;
      for (const auto& ae : al) found = found || Compatible(at, pe, ae, nullptr);
      if (!found) {
        ok = fail("planned set element " + Display(pe) +
                  " does not correlate with any element in actual");
      }
    }
    for (const auto& ae : al) {
      bool found = false;
      for (const auto& pe : pl) found = found || Compatible(at, pe, ae, nullptr);
      if (!found) {
        ok = fail("actual set element " + Display(ae) +
                  " does not correlate with any element in plan");
      }
    }
    if (al.size() > pl.size()) {
      ok = fail("length changed from " + std::to_string(pl.size()) + " to " +
                std::to_string(al.size()));
    }
    return ok;
  }
  if (!SameValue(planned, actual))
    return fail("was " + Display(planned) + ", but now " + Display(actual));
  return true;
}

}  // namespace

void CheckPlan(const std::string& addr, const tfplugin5::Schema::Block& block, const Value& prior,
               const Value& config, const Value& planned, bool legacy, Findings* out) {
  if (planned.IsNull() != config.IsNull()) {
    out->Add(legacy, "Provider produced invalid plan for " + addr + ": planned for " +
                         (planned.IsNull() ? "absence but config wants existence"
                                           : "existence but config wants absence"));
    return;
  }
  if (planned.IsNull()) return;
  PlanBlock(addr, block, prior, config, planned, legacy, out);
}

void CheckApplied(const std::string& addr, const tfplugin5::Schema::Block& block,
                  const Value& planned, const Value& actual, bool legacy, Findings* out) {
  (void)block;
  if (planned.IsNull()) {
    if (!actual.IsNull()) {
      out->errors.push_back("Provider returned a non-null object for the destroyed " + addr);
    }
    return;
  }
  if (actual.IsNull()) {
    out->errors.push_back("Provider produced a null object for " + addr +
                          " after apply, which is not allowed");
    return;
  }
  if (!actual.IsWhollyKnown()) {
    // Not tolerated even for the legacy type system.
    out->errors.push_back("Provider returned invalid result object after apply for " + addr +
                          ": the provider still indicated an unknown value");
  }
  std::vector<std::string> problems;
  Compatible("", planned, actual, &problems);
  for (const auto& p : problems) {
    out->Add(legacy,
             "Provider produced inconsistent result after apply: When applying changes to " + addr +
                 ", provider produced an unexpected new value for " + p + ".");
  }
}

void CheckFinalPlan(const std::string& addr, const Value& planned, Action planned_action,
                    const Value& final_plan, Action final_action, Findings* out) {
  const std::string head =
      "Provider produced inconsistent final plan: When expanding the plan for " + addr +
      " to include new values learned so far during apply, provider ";
  // The create half of a replacement is planned as a create; an update may find nothing to do.
  bool same = final_action == planned_action ||
              (planned_action == Action::kReplace && final_action == Action::kCreate) ||
              (planned_action == Action::kUpdate && final_action == Action::kNoOp);
  if (!same) {
    out->errors.push_back(head + "changed the planned action from " +
                          TerraformActionName(planned_action) + " to " +
                          TerraformActionName(final_action) + ".");
  }
  std::vector<std::string> problems;
  Compatible("", planned, final_plan, &problems);
  for (const auto& p : problems)
    out->errors.push_back(head + "produced an invalid new value for " + p + ".");
}

std::optional<Value> ValueAtPath(const Value& v, const tfplugin5::AttributePath& path) {
  Value cur = v;
  for (const auto& step : path.steps()) {
    if (cur.IsNull() || cur.IsUnknown()) return std::nullopt;
    switch (step.selector_case()) {
      case tfplugin5::AttributePath::Step::kAttributeName:
      case tfplugin5::AttributePath::Step::kElementKeyString: {
        const std::string& k =
            step.selector_case() == tfplugin5::AttributePath::Step::kAttributeName
                ? step.attribute_name()
                : step.element_key_string();
        if (cur.kind() != Kind::kMap || !cur.AsMap().contains(k)) return std::nullopt;
        cur = cur.AsMap().at(k);
        break;
      }
      case tfplugin5::AttributePath::Step::kElementKeyInt: {
        int64_t i = step.element_key_int();
        if (cur.kind() != Kind::kList || i < 0 || i >= static_cast<int64_t>(cur.AsList().size())) {
          return std::nullopt;
        }
        cur = cur.AsList()[static_cast<size_t>(i)];
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return cur;
}

std::string PathText(const tfplugin5::AttributePath& path) {
  std::string out;
  for (const auto& step : path.steps()) {
    switch (step.selector_case()) {
      case tfplugin5::AttributePath::Step::kAttributeName:
        if (!out.empty()) out += ".";
        out += step.attribute_name();
        break;
      case tfplugin5::AttributePath::Step::kElementKeyString:
        out += "[\"" + step.element_key_string() + "\"]";
        break;
      case tfplugin5::AttributePath::Step::kElementKeyInt:
        out += "[" + std::to_string(step.element_key_int()) + "]";
        break;
      default:
        break;
    }
  }
  return out;
}

const char* ActionName(Action a) {
  switch (a) {
    case Action::kNoOp:
      return "no-op";
    case Action::kCreate:
      return "create";
    case Action::kUpdate:
      return "update";
    case Action::kReplace:
      return "replace";
    case Action::kDelete:
      return "delete";
    case Action::kRead:
      return "read";
  }
  return "?";
}

const char* TerraformActionName(Action a) {
  switch (a) {
    case Action::kNoOp:
      return "NoOp";
    case Action::kCreate:
      return "Create";
    case Action::kUpdate:
      return "Update";
    case Action::kReplace:
      return "DeleteThenCreate";
    case Action::kDelete:
      return "Delete";
    case Action::kRead:
      return "Read";
  }
  return "?";
}

Action ChooseAction(
    const std::string& addr, const Value& prior, const Value& planned,
    const google::protobuf::RepeatedPtrField<tfplugin5::AttributePath>& requires_replace,
    std::vector<std::string>* replace_paths, Findings* out) {
  if (prior.IsNull()) return planned.IsNull() ? Action::kNoOp : Action::kCreate;
  if (planned.IsNull()) return Action::kDelete;
  for (const auto& path : requires_replace) {
    auto pv = ValueAtPath(prior, path);
    auto nv = ValueAtPath(planned, path);
    if (!pv && !nv) {
      out->errors.push_back("Provider produced invalid plan for " + addr +
                            ": requires replacement on " + PathText(path) +
                            " for a non-existent attribute path");
      continue;
    }
    if (pv && nv && SameValue(*pv, *nv)) continue;
    replace_paths->push_back(PathText(path));
  }
  if (!replace_paths->empty()) return Action::kReplace;
  if (SameValue(prior, planned)) return Action::kNoOp;
  return Action::kUpdate;
}

}  // namespace tfdriver
