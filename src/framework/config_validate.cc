#include "framework/config_validate.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/mask.h"
#include "framework/block_count.h"
#include "framework/set.h"
#include "framework/value_conversion.h"

namespace framework {

namespace {

// The texts a value holds: itself, or the elements of a collection.
void CollectTexts(const Value& v, std::vector<std::string>* out) {
  switch (v.kind()) {
    case Value::Kind::kString:
      if (!v.AsString().empty()) out->push_back(v.AsString());
      return;
    case Value::Kind::kMap:
      for (const auto& [k, x] : v.AsMap()) CollectTexts(x, out);
      return;
    case Value::Kind::kList:
      for (const auto& x : v.AsList()) CollectTexts(x, out);
      return;
    case Value::Kind::kSet:
      for (const auto& x : v.AsSet().List()) CollectTexts(x, out);
      return;
    default:
      return;
  }
}

void ReplaceAll(std::string* s, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (size_t at = s->find(what); at != std::string::npos; at = s->find(what, at + with.size())) {
    s->replace(at, what.size(), with);
  }
}

// How a message names an attribute by its path: "httptrap.secret",
// "headers.Authorization" (set elements have no step of their own).
std::string PathName(const AttrPath& p) {
  std::string out;
  for (const PathStep& s : p) {
    out += (out.empty() ? "" : ".") +
           (s.kind == PathStep::Kind::kIndex ? std::to_string(s.index) : s.name);
  }
  return out;
}

// A validation message about a sensitive attribute: the value, quoted or not, is
// masked. A message that still quotes a piece of it (a URL's path, say) is
// replaced by one that names the attribute only. The attribute's own name in
// the message is no piece of the value ("Invalid secret specified" when the
// value holds "secret").
std::string HideValue(std::string msg, const Value& v, const AttrPath& p) {
  constexpr size_t kPiece = 6;
  std::vector<std::string> texts;
  CollectTexts(v, &texts);
  std::sort(texts.begin(), texts.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  const std::string mask(qv::kSecretMask);
  for (const std::string& t : texts) {
    ReplaceAll(&msg, qv::GoQuote(t), "\"" + mask + "\"");
    std::string quoted = qv::GoQuote(t);
    ReplaceAll(&msg, std::string_view(quoted).substr(1, quoted.size() - 2), mask);
    if (t.size() >= 3) ReplaceAll(&msg, t, mask);  // shorter ones match too much prose
  }
  // Where the message names an attribute: a piece of the value that falls
  // there shows nothing, but one that reaches past it by a few characters does.
  constexpr size_t kBeside = 3;
  std::vector<bool> named(msg.size(), false);
  for (const PathStep& s : p) {
    if (s.kind != PathStep::Kind::kAttr || s.name.empty()) continue;
    for (size_t at = msg.find(s.name); at != std::string::npos; at = msg.find(s.name, at + 1))
      std::fill(named.begin() + at, named.begin() + at + s.name.size(), true);
  }
  auto shows = [&](std::string_view window) {
    for (size_t at = msg.find(window); at != std::string::npos; at = msg.find(window, at + 1)) {
      if (static_cast<size_t>(std::count(named.begin() + at, named.begin() + at + window.size(),
                                         false)) >= std::min(kBeside, window.size()))
        return true;
    }
    return false;
  };
  for (const std::string& t : texts) {
    const size_t piece = std::min(kPiece, t.size());
    for (size_t i = 0; i + piece <= t.size(); ++i) {
      if (shows(std::string_view(t).substr(i, piece))) {
        return qv::Sprintf("invalid value for %q (not shown: the attribute is sensitive)",
                           PathName(p));
      }
    }
  }
  return msg;
}

// A value as configuration writes it: "text", 3, true, ["a", "b"], {k = "v"}.
std::string Literal(const Value& v, bool sensitive) {
  if (sensitive) return "(sensitive)";
  switch (v.kind()) {
    case Value::Kind::kString:
      return qv::GoQuote(qv::Abbreviated(v.AsString(), 40));
    case Value::Kind::kList:
    case Value::Kind::kSet: {
      std::string out = "[";
      for (const auto& e : v.kind() == Value::Kind::kList ? v.AsList() : v.AsSet().List())
        out += (out.size() > 1 ? ", " : "") + Literal(e, false);
      return out + "]";
    }
    case Value::Kind::kMap: {
      std::string out = "{";
      for (const auto& [k, e] : v.AsMap())
        out += (out.size() > 1 ? ", " : "") + k + " = " + Literal(e, false);
      return out + "}";
    }
    default:
      return PrimitiveText(v);
  }
}

// How a message names a set element, which has no index: by its content, as
// configuration writes it. A block element shows its members that are set
// (sensitive ones as "(sensitive)"), e.g. email[{address = "ops@example.com"}].
std::string SetElementName(const Value& e, const Schema& s) {
  auto r = s.ElemResource();
  if (!r || e.kind() != Value::Kind::kMap) return "[" + Literal(e, s.Sensitive) + "]";
  std::string out;
  for (const auto& [name, v] : e.AsMap()) {
    auto ms = r->Schema.find(name);
    if (v.IsNull() || !v.IsWhollyKnown() || ms == r->Schema.end() || !ms->second) continue;
    if (ms->second->ElemResource()) continue;  // nested blocks: their members name them
    out +=
        (out.empty() ? "" : ", ") + name + " = " + Literal(v, s.Sensitive || ms->second->Sensitive);
  }
  return "[{" + out + "}]";
}

// Whether a configured value counts as set for a conflict: no block written (an
// empty list or set), or only stand-ins for blocks that may not come
// (block_count.h), is the same as none.
bool IsSetForConflict(const Value& v) {
  if (v.IsNull() || v.IsUnknown()) return false;
  if (v.kind() == Value::Kind::kList || v.kind() == Value::Kind::kSet) {
    const Value::List elems = v.kind() == Value::Kind::kList ? v.AsList() : v.AsSet().List();
    return std::any_of(elems.begin(), elems.end(),
                       [](const Value& e) { return !IsBlockPlaceholder(e); });
  }
  return true;
}

struct Validator {
  const Value::Map& root;
  std::vector<Diag>* out;
  // The block elements being walked, outermost first: the key of their block
  // without element indexes ("consul.", "if.value.") and the element. A
  // conflict key that begins with such a key names an attribute of that same
  // element, which is how a key can reach inside a list or a set element.
  std::vector<std::pair<std::string, const Value::Map*>> scopes;

  void Error(std::string msg, const PathLink& at) {
    out->push_back({true, std::move(msg), "", at.Path()});
  }

  void RunFunc(const ValidateFunc& fn, const Value& v, const std::string& key, const PathLink& at,
               bool sensitive) {
    if (!fn || !v.IsWhollyKnown()) return;
    std::optional<AttrPath> path;
    auto p = [&]() -> const AttrPath& {
      if (!path) path = at.Path();
      return *path;
    };
    auto shown = [&](std::string msg) {
      return sensitive ? HideValue(std::move(msg), v, p()) : msg;
    };
    try {
      Diagnostics d = fn(v, key);
      for (auto& w : d.warnings) out->push_back({false, shown(w), "", p()});
      for (auto& e : d.errors) out->push_back({true, shown(e.message()), "", p()});
    } catch (const std::exception& e) {
      Error(shown(qv::Sprintf("%s: validation failed: %s", key, e.what())), at);
    }
  }

  // The value a conflict key names: an attribute of the innermost enclosing
  // element whose block key begins it, or else the value under the absolute
  // dotted key (list elements addressed by index).
  bool ResolveConflict(const std::string& key, Value* found) {
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
      const std::string& prefix = it->first;
      if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
          Resolve(*it->second, key.substr(prefix.size()), found))
        return true;
    }
    return Resolve(root, key, found);
  }

  // The value under a dotted key below obj; keys into a list without an index,
  // or into a set, name nothing.
  static bool Resolve(const Value::Map& obj, const std::string& key, Value* found) {
    const Value* cur = nullptr;
    Value holder(obj);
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

  // skey: the block key of this element without indexes ("" at the top); up:
  // the element's own step (null at the top).
  void Block(const SchemaMap& m, const Value::Map& config, const std::string& prefix,
             const std::string& skey, const PathLink* up) {
    scopes.emplace_back(skey, &config);
    static const Value kNull;
    for (const auto& [name, s] : m) {
      if (!s) continue;
      auto it = config.find(name);
      const PathLink at{up, PathStep::Kind::kAttr, &name};
      Attribute(*s, it == config.end() ? kNull : it->second, prefix + name, skey + name, at);
    }
    scopes.pop_back();
  }

  void Attribute(const Schema& s, const Value& configured_value, const std::string& key,
                 const std::string& skey, const PathLink& at) {
    if (configured_value.IsUnknown()) return;
    const Value* v = &configured_value;
    Value defaulted;  // holds the default where nothing is configured
    bool is_block = static_cast<bool>(s.ElemResource());
    bool configured = !v->IsNull();
    // Blocks that may yet come to nothing are neither set nor missing: they
    // take no default and conflict with nothing, and their contents are
    // checked all the same.
    bool maybe = false;
    if (is_block && configured) {
      BlockCount n = CountBlocks(*v);
      configured = n.Present();  // no block written is the same as none
      maybe = n.Maybe();
    }
    if (IsComputedOnly(s)) {
      if (configured) Error(qv::Sprintf("\"%s\": this field cannot be set", key), at);
      return;
    }
    if (!configured && !maybe) {
      Result<Value> d = Value();
      try {
        d = s.DefaultValue();
      } catch (const std::exception& e) {
        d = qv::Errorf("%s", e.what());
      }
      if (!d.ok()) {
        Error(qv::Sprintf("%s: error loading default: %s", key, d.status().message()), at);
        return;
      }
      if (!d->IsNull()) {
        Result<Value> c = ConvertValue(*d, s, key);
        if (!c.ok()) {
          Error(c.status().message(), at);
          return;
        }
        defaulted = std::move(c).value();  // defaults are validated like configured values
        v = &defaulted;
      } else {
        if (s.Required) Error(qv::Sprintf("\"%s\": required field is not set", key), at);
        return;
      }
    } else if (configured) {
      for (const auto& other : s.ConflictsWith) {
        Value ov;
        if (ResolveConflict(other, &ov) && IsSetForConflict(ov))
          Error(qv::Sprintf("\"%s\": conflicts with %s", key, other), at);
      }
    }
    switch (s.Type) {
      case ValueType::kList:
      case ValueType::kSet:
        Collection(s, *v, key, skey, at);
        return;
      case ValueType::kMap:
        RunFunc(s.ValidateFn, *v, key, at, s.Sensitive);
        for (const auto& [k, x] : v->AsMap()) {
          const PathLink member{&at, PathStep::Kind::kKey, &k};
          if (x.IsNull()) {
            // No service keeps a null value: planned without it, the plan
            // would not be the value written.
            out->push_back({true, "Null value found in map",
                            "Null values are not allowed for this attribute value: leave the key "
                            "out.",
                            member.Path()});
            continue;
          }
          auto e = s.ElemSchema();
          if (!e || x.IsUnknown()) continue;
          RunFunc(e->ValidateFn, x, key + "." + k, member, s.Sensitive || e->Sensitive);
        }
        return;
      default:
        RunFunc(s.ValidateFn, *v, key, at, s.Sensitive);
    }
  }

  void Collection(const Schema& s, const Value& v, const std::string& key, const std::string& skey,
                  const PathLink& at) {
    bool is_set = v.kind() == Value::Kind::kSet;
    const std::vector<Value> set_items = is_set ? v.AsSet().List() : std::vector<Value>();
    const std::vector<Value>& items = is_set ? set_items : v.AsList();
    int n = static_cast<int>(items.size());
    auto r = s.ElemResource();
    // Of blocks, those written for certain count; any that may come lift the
    // minimum until they are known.
    BlockCount count{.certain = items.size()};
    if (r) count = CountBlocks(v);
    const int certain = static_cast<int>(count.certain);
    if (s.MaxItems > 0 && certain > s.MaxItems)
      Error(qv::Sprintf("%s: attribute supports %d item maximum, config has %d declared", key,
                        s.MaxItems, certain),
            at);
    if (s.MinItems > 0 && !count.more && certain < s.MinItems)
      Error(qv::Sprintf("%s: attribute supports %d item as a minimum, config has %d declared", key,
                        s.MinItems, certain),
            at);
    auto es = s.ElemSchema();
    for (int i = 0; i < n; ++i) {
      const Value& e = items[static_cast<size_t>(i)];
      if (e.IsUnknown()) continue;
      // Set elements cannot be addressed: point at the set itself.
      const PathLink indexed{&at, PathStep::Kind::kIndex, nullptr, i};
      const PathLink& ep = is_set ? at : indexed;
      if (e.IsNull()) {
        // Nothing a service could take; Terraform itself lets it through.
        out->push_back({true, "Null value found in list",
                        "Null values are not allowed for this attribute value.", ep.Path()});
        continue;
      }
      std::string ekey = key + (is_set ? SetElementName(e, s) : "." + std::to_string(i));
      if (r) {
        Block(r->Schema, e.AsMap(), ekey + ".", skey + ".", &ep);
      } else if (es) {
        RunFunc(es->ValidateFn, e, ekey, ep, s.Sensitive || es->Sensitive);
      }
    }
  }
};

// The path of a dotted key: a segment of digits indexes a list, any other
// names an attribute.
AttrPath PathOfKey(const std::string& key) {
  AttrPath p;
  size_t start = 0;
  while (start < key.size()) {
    size_t dot = key.find('.', start);
    std::string seg = key.substr(start, dot == std::string::npos ? dot : dot - start);
    int64_t i = 0;
    auto [end, ec] = std::from_chars(seg.data(), seg.data() + seg.size(), i);
    if (!seg.empty() && ec == std::errc() && end == seg.data() + seg.size()) {
      p = AppendIndex(std::move(p), i);
    } else {
      p = Append(std::move(p), seg);
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return p;
}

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
    return Value(Set(v.AsSet().hash_func(), out));
  }
  return v;
}

}  // namespace

std::vector<Diag> ValidateConfig(const SchemaMap& schema, const Value::Map& config) {
  std::vector<Diag> out;
  Validator v{config, &out};
  v.Block(schema, config, "", "", nullptr);
  return out;
}

std::vector<Diag> ValidateResourceConfig(const Resource& r, const SchemaMap& schema,
                                         const Value::Map& config) {
  std::vector<Diag> out = ValidateConfig(schema, config);
  if (!r.ValidateConfigFn) return out;
  try {
    Diagnostics d = r.ValidateConfigFn(config);
    for (auto& w : d.warnings) out.push_back({false, std::move(w), "", {}});
    for (size_t i = 0; i < d.errors.size(); ++i) {
      std::string key = i < d.errorKeys.size() ? d.errorKeys[i] : std::string();
      out.push_back({true, d.errors[i].message(), "", PathOfKey(key)});
    }
  } catch (const std::exception& e) {
    out.push_back({true, qv::Sprintf("validation failed: %s", e.what()), "", {}});
  }
  return out;
}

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
