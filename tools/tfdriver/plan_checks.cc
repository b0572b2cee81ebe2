/*
 * Checks a provider's answers against Terraform's rules for what a plan, an apply, a refresh and a
 * final plan may contain, and derives the action that a plan stands for. All of it walks values
 * alongside the schema block, recursing into nested blocks. ProposedNew merges configuration and
 * prior state into the proposed value. CheckPlan then holds a planned value against the
 * configuration, while the later checks share ObjectCompatible, in which unknown planned values
 * act as wildcards. Problems are gathered as message texts rather than ending a check at the first
 * one, and tolerable ones are filed with the caller's legacy flag.
 */
#include "plan_checks.h"

#include <functional>
#include <map>

namespace tfdriver {
namespace {

using NB = tfplugin5::Schema::NestedBlock;
using Kind = Value::Kind;

// Has static lifetime so that Attr can return a reference to it when there is nothing to refer to.
const Value kNull;

// A missing attribute and an object that is itself null, unknown or not a map all read as null, so
// callers can descend into an absent prior without testing it first. The reference may point into
// obj, so obj must outlive it.
const Value& Attr(const Value& obj, const std::string& name) {
  if (obj.kind() != Kind::kMap) return kNull;
  auto it = obj.AsMap().find(name);
  return it == obj.AsMap().end() ? kNull : it->second;
}

// Null, unknown and map values give an empty list. Callers that must tell those from an empty
// collection have to test the value itself.
Value::List Elements(const Value& v) {
  if (v.kind() == Kind::kList) return v.AsList();
  if (v.kind() == Kind::kSet) return v.AsSet().List();
  return {};
}

// The non-computed part of a block element, for pairing set elements.
nlohmann::json ConfigPart(const tfplugin5::Schema::Block& block, const Value& v) {
  // Optional attributes that are also computed are left out too, because the provider may have
  // filled them in. Two elements that differ only in such an attribute therefore get the same key,
  // and ProposedNew tells them apart by order alone.
  nlohmann::json out = nlohmann::json::object();
  for (const auto& a : block.attributes()) {
    if (!a.computed()) out[a.name()] = Canonical(Attr(v, a.name()));
  }
  for (const auto& b : block.block_types()) out[b.type_name()] = Canonical(Attr(v, b.type_name()));
  return out;
}

}  // namespace

// Builds the value from the schema, so each attribute and block type of the schema gets an entry
// even when the configuration leaves it out. Nested blocks recurse with the prior element they are
// paired with, or with null when there is none, which leaves their computed attributes null.
Value ProposedNew(const tfplugin5::Schema::Block& block, const Value& prior, const Value& config) {
  if (config.IsNull() || config.IsUnknown()) return config;
  Value::Map out;
  for (const auto& a : block.attributes()) {
    const Value& c = Attr(config, a.name());
    const Value& p = Attr(prior, a.name());
    // A purely computed attribute carries over the prior value whatever the configuration holds.
    // An optional and computed one does so only while unset: prior "a" with a null configuration
    // stays "a", with "b" it becomes "b". Other attributes follow the configuration, so removing
    // one from it proposes null.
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
        // Pairs by index: with three configured and two prior elements, the third is built on
        // null. Inserting an element at the front shifts the pairing, so computed values then come
        // from a different prior element.
        for (size_t i = 0; i < cl.size(); ++i) {
          res.push_back(ProposedNew(b.block(), i < pl.size() ? pl[i] : kNull, cl[i]));
        }
        // Elements turns an unknown into an empty list, so unknown has to be restored here or it
        // would read as "no blocks". A null configuration does become an empty list, the form
        // PlanBlock demands for no blocks.
        out[n] = c.IsUnknown() ? c : Value(res);
        break;
      }
      case NB::SET: {
        Value::List cl = Elements(c), pl = Elements(p), res;
        // Lets each prior element be taken once. Two configured elements with equal keys then draw
        // on two different prior elements instead of both copying the computed values of the
        // first.
        std::vector<bool> used(pl.size(), false);
        for (const auto& ce : cl) {
          nlohmann::json key = ConfigPart(b.block(), ce);
          // Points into pl, which must stay unmodified while the loop runs.
          const Value* match = nullptr;
          for (size_t i = 0; i < pl.size() && match == nullptr; ++i) {
            if (!used[i] && ConfigPart(b.block(), pl[i]) == key) {
              used[i] = true;
              match = &pl[i];
            }
          }
          res.push_back(ProposedNew(b.block(), match ? *match : kNull, ce));
        }
        // The result is built as a list although the block is a set; Elements reads either kind.
        out[n] = c.IsUnknown() ? c : Value(res);
        break;
      }
      case NB::MAP: {
        // Runs over the configured keys, so a prior key that is no longer configured drops out,
        // and a new key is built on null.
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

// Terraform's rule for one attribute's planned value: the configured value, or
// an equivalent prior one; a computed attribute may take any value where the
// configuration leaves it null. A value planned for an unset non-computed
// attribute (a default, as the legacy SDK plans it) has a message of its own.
void PlanAttribute(const std::string& where, const tfplugin5::Schema::Attribute& a, const Value& p,
                   const Value& c, const Value& pl, bool legacy, Findings* out) {
  // The order of these tests matters: each return accepts one permitted case, and the messages
  // further down rely on the earlier cases being gone.
  if (SameValue(pl, c)) return;
  // Accepts a provider that keeps the prior value because it considers the configured one
  // equivalent, such as the same JSON with other spacing. Both must be non-null: with prior "x",
  // no configuration and "x" planned for a non-computed attribute, the value was removed from the
  // configuration and has to be reported.
  if (!p.IsNull() && !c.IsNull() && SameValue(pl, p)) return;
  if (a.computed() && !a.optional()) return;
  if (a.computed() && c.IsNull()) return;
  const std::string head = "Provider produced invalid plan for " + where + ": ";
  // Computed attributes without a configured value have returned by now, so a null configuration
  // here means a non-computed attribute, as the message says.
  if (c.IsNull() && !pl.IsNull()) {
    out->Add(legacy, head + (a.sensitive() ? "sensitive planned value for a non-computed attribute"
                                           : "planned value " + Display(pl) +
                                                 " for a non-computed attribute"));
    return;
  }
  // Sensitive attributes get messages of their own without Display, so that no value reaches the
  // output. Keep that split when adding a message.
  if (a.sensitive()) {
    out->Add(legacy, head + "sensitive planned value does not match config value" +
                         (p.IsNull() ? "" : " nor prior value"));
    return;
  }
  out->Add(legacy, head + "planned value " + Display(pl) + " does not match config value " +
                       Display(c) + (p.IsNull() ? "" : " nor prior value " + Display(p)));
}

// Descends by schema and extends the path on the way, giving places such as ADDR.disk[0].size. A
// finding ends the comparison of that one block type at most, and the remaining ones are still
// checked.
void PlanBlock(const std::string& at, const tfplugin5::Schema::Block& block, const Value& prior,
               const Value& config, const Value& planned, bool legacy, Findings* out) {
  for (const auto& a : block.attributes()) {
    PlanAttribute(at + "." + a.name(), a, Attr(prior, a.name()), Attr(config, a.name()),
                  Attr(planned, a.name()), legacy, out);
  }
  for (const auto& b : block.block_types()) {
    const std::string& n = b.type_name();
    std::string where = at + "." + n;
    const Value& c = Attr(config, n);
    const Value& p = Attr(prior, n);
    const Value& pl = Attr(planned, n);
    // Has to come before the nesting switch, since an unknown has no elements or attributes to
    // compare.
    if (pl.IsUnknown()) {
      out->Add(legacy, "Provider produced invalid plan for " + where +
                           ": a block may not be planned as unknown");
      continue;
    }
    switch (b.nesting()) {
      case NB::SINGLE:
      case NB::GROUP:
        // Descends only when both sides exist. If both are null there is nothing to check.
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
        // A provider that returns the proposed value unchanged passes, because ProposedNew turns a
        // null configuration into an empty collection.
        if (pl.IsNull()) {
          out->Add(legacy, "Provider produced invalid plan for " + where +
                               ": attribute representing a " +
                               (b.nesting() == NB::LIST ? "list" : "map") +
                               " of nested blocks must be empty to indicate no blocks, not null");
          break;
        }
        if (b.nesting() == NB::LIST) {
          Value::List cl = Elements(c), pll = Elements(pl), prl = Elements(p);
          // Elements are compared by index below, so with unequal counts the comparison would read
          // past the shorter list or pair the wrong elements.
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
          // With equal sizes, finding each configured key in the plan also rules out extra planned
          // keys. For configured keys a and b against planned a and c, the sizes match and b is
          // reported as missing.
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
            // The prior may lack the key or not be a map at all; the block is then checked against
            // a null prior, as a new one.
            if (p.kind() == Kind::kMap && p.AsMap().contains(k)) pe = &p.AsMap().at(k);
            PlanBlock(where + "[\"" + k + "\"]", b.block(), pe ? *pe : kNull, ce, it->second,
                      legacy, out);
          }
        }
        break;
      }
      // For a set of blocks only null is refused; its elements are not compared with the
      // configuration here.
      case NB::SET:
        if (pl.IsNull()) {
          out->Add(legacy, "Provider produced invalid plan for " + where +
                               ": attribute representing a set of nested blocks must be empty "
                               "to indicate no blocks, not null");
        }
        break;
      default:
        break;
    }
  }
}

// A block element as a message may show it: sensitive values replaced.
Value Masked(const tfplugin5::Schema::Block& block, const Value& v) {
  // Null and unknown blocks have nothing inside to replace and are returned as they are.
  if (v.kind() != Kind::kMap) return v;
  Value::Map out = v.AsMap();
  for (const auto& a : block.attributes()) {
    auto it = out.find(a.name());
    // A null stays visible as null, which lets a message show that a sensitive attribute was
    // unset.
    if (a.sensitive() && it != out.end() && !it->second.IsNull()) it->second = "(sensitive value)";
  }
  for (const auto& b : block.block_types()) {
    auto it = out.find(b.type_name());
    if (it == out.end()) continue;
    Value::List elems;
    for (const Value& e : Elements(it->second)) elems.push_back(Masked(b.block(), e));
    // A set comes back as a list, so elements that become equal through masking are all kept.
    if (it->second.kind() == Kind::kList || it->second.kind() == Kind::kSet) {
      it->second = Value(elems);
    } else {
      it->second = Masked(b.block(), it->second);
    }
  }
  return Value(out);
}

// Each planned element correlates with some actual one and the other way
// round; the actual side is checked only when the planned side passed.
bool SetCompatible(const std::string& at, const Value::List& planned, const Value::List& actual,
                   const std::function<bool(const Value&, const Value&)>& same,
                   std::vector<std::string>* problems,
                   const std::function<std::string(const Value&)>& show = Display) {
  // One element may correlate with several on the other side; a pair is skipped only once both its
  // members have been found. Planned [unknown, "a"] against actual ["a"] passes, both planned
  // elements matching the single actual one, which is how a set may shrink. Growth passes as well:
  // planned [unknown] matches both of ["a", "b"]. Callers must therefore compare the lengths
  // themselves.
  std::vector<bool> pfound(planned.size(), false), afound(actual.size(), false);
  for (size_t i = 0; i < planned.size(); ++i)
    for (size_t j = 0; j < actual.size(); ++j) {
      if (pfound[i] && afound[j]) continue;
      if (same(planned[i], actual[j])) pfound[i] = afound[j] = true;
    }
  bool ok = true;
  // Records the message and carries on, so that each uncorrelated element is listed, not just the
  // first.
  auto fail = [&](const std::string& msg) {
    if (problems != nullptr) problems->push_back(at + ": " + msg);
    ok = false;
  };
  for (size_t i = 0; i < planned.size(); ++i)
    if (!pfound[i])
      fail("planned set element " + show(planned[i]) +
           " does not correlate with any element in actual");
  if (!ok) return false;
  for (size_t j = 0; j < actual.size(); ++j)
    if (!afound[j])
      fail("actual set element " + show(actual[j]) +
           " does not correlate with any element in plan");
  return ok;
}

// Terraform's rule between a planned value and the value that completes it:
// every known planned value comes back unchanged (null and zero differ), an
// unknown is a wildcard, set elements correlate both ways (a set may shrink,
// never grow), lists and maps keep their indexes and keys. Each problem goes to
// `problems` as "PATH: MESSAGE" when it is given; true when there are none.
bool ValueCompatible(const std::string& at, const Value& planned, const Value& actual,
                     std::vector<std::string>* problems) {
  // Returns false so that it can end a return expression or be assigned to ok directly.
  auto fail = [&](const std::string& msg) {
    if (problems != nullptr) problems->push_back(at + ": " + msg);
    return false;
  };
  // Must come before the null and unknown tests on the actual value: a value unknown at planning
  // may end as null, or even still be unknown. CheckApplied catches the latter separately.
  if (planned.IsUnknown()) return true;
  if (actual.IsNull())
    return planned.IsNull() || fail("was " + Display(planned) + ", but now null");
  if (planned.IsNull()) return fail("was null, but now " + Display(actual));
  if (actual.IsUnknown()) return fail("was known, but now unknown");
  // Both sides are known and non-null from here on, though values nested inside them may still be
  // unknown.
  if (planned.kind() == Kind::kMap && actual.kind() == Kind::kMap) {
    bool ok = true;
    for (const auto& [k, pv] : planned.AsMap()) {
      auto it = actual.AsMap().find(k);
      if (it == actual.AsMap().end()) {
        ok = fail("element \"" + k + "\" has vanished");
        continue;
      }
      // The recursive call stands left of "&& ok" so that it still runs, and reports its problems,
      // after an earlier element has failed.
      ok = ValueCompatible(at + "[\"" + k + "\"]", pv, it->second, problems) && ok;
    }
    for (const auto& [k, av] : actual.AsMap())
      if (!planned.AsMap().contains(k)) ok = fail("new element \"" + k + "\" has appeared");
    return ok;
  }
  if (planned.kind() == Kind::kList && actual.kind() == Kind::kList) {
    const auto& pl = planned.AsList();
    const auto& al = actual.AsList();
    bool ok = true;
    // Compares by index, so a list that lost its first element is reported as changed values plus
    // a vanished last index. Planned ["a", "b"] against actual ["b"] gives a change at 0 and
    // element 1 vanished.
    for (size_t i = 0; i < pl.size(); ++i) {
      if (i >= al.size()) {
        ok = fail("element " + std::to_string(i) + " has vanished");
      } else {
        ok = ValueCompatible(at + "[" + std::to_string(i) + "]", pl[i], al[i], problems) && ok;
      }
    }
    for (size_t i = pl.size(); i < al.size(); ++i)
      ok = fail("new element " + std::to_string(i) + " has appeared");
    return ok;
  }
  if (planned.kind() == Kind::kSet && actual.kind() == Kind::kSet) {
    // The trial comparisons pass no problem list, since a pair that does not match is normal while
    // searching. The length test runs only after the elements correlate, and is what refuses
    // planned {unknown} becoming {"a", "b"}.
    return SetCompatible(
               at, planned.AsSet().List(), actual.AsSet().List(),
               [&](const Value& p, const Value& a) { return ValueCompatible(at, p, a, nullptr); },
               problems) &&
           (planned.AsSet().Len() >= actual.AsSet().Len() ||
            fail("length changed from " + std::to_string(planned.AsSet().Len()) + " to " +
                 std::to_string(actual.AsSet().Len())));
  }
  // Handles primitive values, and also pairs of different kinds, which none of the branches above
  // accept.
  if (!SameValue(planned, actual))
    return fail("was " + Display(planned) + ", but now " + Display(actual));
  return true;
}

// The same rule for a block's object, its nested blocks by their nesting:
// lists and sets that are null or unknown on either side are not compared, a
// block count may not change, a set of blocks may not grow.
bool ObjectCompatible(const std::string& at, const tfplugin5::Schema::Block& block,
                      const Value& planned, const Value& actual,
                      std::vector<std::string>* problems) {
  // Each problem carries its own path because this function reports for its nested blocks as well
  // as for itself.
  auto fail = [&](const std::string& path, const std::string& msg) {
    if (problems != nullptr) problems->push_back(path.empty() ? msg : path + ": " + msg);
    return false;
  };
  // An empty path stands for the whole resource. Messages about it then start with "Root object",
  // while attribute paths start with a dot, as in ".name".
  const std::string root = at.empty() ? "Root object " : "";
  if (planned.IsNull() && !actual.IsNull()) return fail(at, root + "was absent, but now present");
  if (actual.IsNull() && !planned.IsNull()) return fail(at, root + "was present, but now absent");
  if (planned.IsNull()) return true;
  bool ok = true;
  for (const auto& a : block.attributes()) {
    const std::string path = at + "." + a.name();
    // Gathers the attribute's problems apart from the caller's list, because their texts contain
    // the values. For a sensitive attribute they are dropped and replaced by one message without
    // values.
    std::vector<std::string> found;
    bool same = ValueCompatible(path, Attr(planned, a.name()), Attr(actual, a.name()),
                                problems != nullptr ? &found : nullptr);
    if (same) continue;
    ok = false;
    if (problems == nullptr) continue;
    if (a.sensitive()) {  // the values are not shown
      problems->push_back(path + ": inconsistent values for sensitive attribute");
    } else {
      problems->insert(problems->end(), found.begin(), found.end());
    }
  }
  for (const auto& b : block.block_types()) {
    const std::string path = at + "." + b.type_name();
    const Value& pv = Attr(planned, b.type_name());
    const Value& av = Attr(actual, b.type_name());
    switch (b.nesting()) {
      case NB::SINGLE:
      case NB::GROUP:
        // An unknown block may turn out to be absent. Without this the presence test in the
        // recursive call would report it as "was present, but now absent".
        if (pv.IsUnknown() && av.IsNull()) break;
        ok = ObjectCompatible(path, b.block(), pv, av, problems) && ok;
        break;
      case NB::LIST: {
        // Null and unknown values hold no list, so this also guards the AsList calls that follow.
        if (pv.IsUnknown() || av.IsUnknown() || pv.IsNull() || av.IsNull()) break;
        const auto& pl = pv.AsList();
        const auto& al = av.AsList();
        // A changed count is reported once and the elements are left alone, since the loop below
        // indexes both lists by the planned size.
        if (pl.size() != al.size()) {
          ok = fail(path, "block count changed from " + std::to_string(pl.size()) + " to " +
                              std::to_string(al.size()));
          break;
        }
        for (size_t i = 0; i < pl.size(); ++i)
          ok = ObjectCompatible(path + "[" + std::to_string(i) + "]", b.block(), pl[i], al[i],
                                problems) &&
               ok;
        break;
      }
      case NB::SET: {
        if (pv.IsUnknown() || av.IsUnknown() || pv.IsNull() || av.IsNull()) break;
        Value::List pl = Elements(pv), al = Elements(av);
        // Trial comparisons pass no problem list, as in ValueCompatible. Elements go through
        // Masked before Display because a whole element is printed here, sensitive attributes
        // included.
        ok = SetCompatible(
                 path, pl, al,
                 [&](const Value& p, const Value& a) {
                   return ObjectCompatible(path, b.block(), p, a, nullptr);
                 },
                 problems, [&](const Value& e) { return Display(Masked(b.block(), e)); }) &&
             ok;
        // Tested whether or not the elements correlated, so a grown set can add this message to
        // those of SetCompatible. One planned block with an unknown attribute can match two actual
        // ones, and then only the length shows the growth.
        if (pl.size() < al.size()) {
          ok = fail(path, "block set length changed from " + std::to_string(pl.size()) + " to " +
                              std::to_string(al.size()));
        }
        break;
      }
      case NB::MAP: {
        // Null and unknown maps are not compared either, as with lists and sets.
        if (pv.kind() != Kind::kMap || av.kind() != Kind::kMap) break;
        for (const auto& [k, pe] : pv.AsMap()) {
          auto it = av.AsMap().find(k);
          if (it == av.AsMap().end()) {
            ok = fail(path, "block key \"" + k + "\" has vanished");
            continue;
          }
          ok =
              ObjectCompatible(path + "[\"" + k + "\"]", b.block(), pe, it->second, problems) && ok;
        }
        for (const auto& [k, ae] : av.AsMap())
          if (!pv.AsMap().contains(k)) ok = fail(path, "new block key \"" + k + "\" has appeared");
        break;
      }
      default:
        break;
    }
  }
  return ok;
}

}  // namespace

// Settles whether the object should exist before looking inside it, so PlanBlock runs only with
// both values present. For a destroy both are null and there is nothing more to check.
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

// Problems pushed straight to errors count whatever the legacy flag says; those passed to Add
// carry the flag. The early returns keep ObjectCompatible from reporting a wrong presence a second
// time.
void CheckApplied(const std::string& addr, const tfplugin5::Schema::Block& block,
                  const Value& planned, const Value& actual, bool legacy, Findings* out) {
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
  // ObjectCompatible accepts whatever comes back for an unknown planned value, including another
  // unknown, so this test is what finds values the provider left unresolved. The comparison below
  // still runs afterwards.
  if (!actual.IsWhollyKnown()) {
    // Not tolerated even for the legacy type system.
    out->errors.push_back("Provider returned invalid result object after apply for " + addr +
                          ": the provider still indicated an unknown value");
  }
  std::vector<std::string> problems;
  ObjectCompatible("", block, planned, actual, &problems);
  for (const auto& p : problems) {
    out->Add(legacy,
             "Provider produced inconsistent result after apply: When applying changes to " + addr +
                 ", provider produced an unexpected new value for " + p + ".");
  }
}

// The prior state takes the role of the plan, so what was known in it has to come back unchanged.
// An object that has disappeared is reported too, as "Root object was present, but now absent".
// The texts are returned rather than filed as Findings, leaving their weight to the caller.
std::vector<std::string> CheckRefreshed(const std::string& addr,
                                        const tfplugin5::Schema::Block& block, const Value& prior,
                                        const Value& read) {
  std::vector<std::string> problems, out;
  ObjectCompatible("", block, prior, read, &problems);
  for (const auto& p : problems)
    out.push_back("Provider produced an unexpected new value for " + addr +
                  " during refresh: " + p);
  return out;
}

// Takes no legacy flag: each problem is an error. Values unknown in the first plan may be filled
// in or stay unknown, while known ones must be repeated exactly.
void CheckFinalPlan(const std::string& addr, const tfplugin5::Schema::Block& block,
                    const Value& planned, Action planned_action, const Value& final_plan,
                    Action final_action, Findings* out) {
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
  ObjectCompatible("", block, planned, final_plan, &problems);
  for (const auto& p : problems)
    out->errors.push_back(head + "produced an invalid new value for " + p + ".");
}

// Returns nullopt when the path cannot be followed, which differs from a null value found at its
// end: for an attribute that is present but null the result holds a null Value. Stepping further
// into a null or an unknown gives nullopt. An empty path yields v itself.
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
        // Objects and maps are both held as kMap, so attribute names and string keys are looked up
        // the same way.
        if (cur.kind() != Kind::kMap || !cur.AsMap().contains(k)) return std::nullopt;
        cur = cur.AsMap().at(k);
        break;
      }
      case tfplugin5::AttributePath::Step::kElementKeyInt: {
        int64_t i = step.element_key_int();
        // Integer steps work on lists only; a set gives nullopt. The negative test has to precede
        // the cast to size_t, which would turn -1 into a huge index.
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

// Writes the steps attribute disk, index 0, attribute size as disk[0].size, and a string key as
// tags["env"]. A step with no selector set adds nothing.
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

// The switch has no default, so a compiler that checks enum switches can point out a new Action
// that lacks a name. The final return covers values outside the enum.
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

// Differs from ActionName in more than case: a replacement reads "DeleteThenCreate".
// CheckFinalPlan uses these names in its messages.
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

// Creation and deletion are settled first, because paths that require replacement mean something
// only when both objects exist. replace_paths must be empty on entry, since a leftover path would
// by itself turn the result into kReplace.
Action ChooseAction(
    const std::string& addr, const Value& prior, const Value& planned,
    const google::protobuf::RepeatedPtrField<tfplugin5::AttributePath>& requires_replace,
    std::vector<std::string>* replace_paths, Findings* out) {
  if (prior.IsNull()) return planned.IsNull() ? Action::kNoOp : Action::kCreate;
  if (planned.IsNull()) return Action::kDelete;
  for (const auto& path : requires_replace) {
    auto pv = ValueAtPath(prior, path);
    auto nv = ValueAtPath(planned, path);
    // A path found on neither side is an error and does not force a replacement. One found on a
    // single side counts as a change, for example when a list element was added.
    if (!pv && !nv) {
      out->errors.push_back("Provider produced invalid plan for " + addr +
                            ": requires replacement on " + PathText(path) +
                            " for a non-existent attribute path");
      continue;
    }
    // Naming a path is not enough to replace; its value must differ. With region "a" in both
    // values the path is ignored, and with "a" against "b" it is recorded and the action becomes
    // kReplace.
    if (pv && nv && SameValue(*pv, *nv)) continue;
    replace_paths->push_back(PathText(path));
  }
  if (!replace_paths->empty()) return Action::kReplace;
  if (SameValue(prior, planned)) return Action::kNoOp;
  return Action::kUpdate;
}

}  // namespace tfdriver
