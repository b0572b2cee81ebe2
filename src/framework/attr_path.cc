/*
 * Walks a typed path through a value and its schema side by side. Locate finds the top-level
 * attribute, then feeds each cursor to StepOn, which checks the step against the schema before it
 * looks in the value; ValueAt keeps just the value. A step the schema refuses is an error status,
 * while a member the value lacks comes back from StepOn as a cursor with held false, which Locate
 * turns into an error. Cursors borrow their schema and block pointers, so the schema must outlive
 * them.
 */
#include "framework/attr_path.h"

#include <optional>
#include <string_view>
#include <utility>

#include "base/format.h"
#include "framework/set.h"
#include "framework/value_conversion.h"

namespace framework {

namespace {

// The member schema of a collection that declares none.
const Schema& StringSchema() {
  // Built once and never freed, so a cursor can keep its address for the whole run.
  static const Schema* s = [] {
    auto* x = new Schema();
    x->Type = ValueType::kString;
    x->Optional = true;
    return x;
  }();
  return *s;
}

// The set's member equal to e, or else the one with e's hash code.
std::optional<Value> FindElement(const Value& set, const Value& e, const Resource* block) {
  // Equality is tried over the whole collection first, so an exact match wins over an earlier
  // member that merely shares the hash code.
  std::vector<Value> members = set.Elements();
  for (const Value& m : members)
    if (m == e) return m;
  if (set.kind() != Value::Kind::kSet) return std::nullopt;
  // Hashed as the set's own elements are: with every attribute of the block.
  Value probe = block != nullptr ? FillElement(e, *block, false, /*known_only=*/false) : e;
  HashCode code = set.AsSet().hash_func()(probe);
  // An unknown code identifies no element, so it must not match anything.
  if (code == kUnknownCode) return std::nullopt;
  // Relies on Codes() and Elements() having the same order: the position of a code picks its
  // member.
  std::vector<HashCode> codes = set.AsSet().Codes();
  for (size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == code) return members[i];
  return std::nullopt;
}

std::string_view StepName(PathStep::Kind k) {
  switch (k) {
    case PathStep::Kind::kAttr:
      return "an attribute name";
    case PathStep::Kind::kKey:
      return "a key";
    case PathStep::Kind::kIndex:
      return "an index";
    case PathStep::Kind::kElement:
      return "an element";
  }
  return "a step";
}

// What a value of the schema is called in messages, and the step it takes.
std::pair<std::string_view, std::optional<PathStep::Kind>> Takes(const PathCursor& at) {
  // The block is tested first because a cursor at a block element has a null schema.
  if (at.block != nullptr) return {"a block element", PathStep::Kind::kAttr};
  switch (at.schema->Type) {
    case ValueType::kList:
      return {"a list", PathStep::Kind::kIndex};
    case ValueType::kSet:
      return {"a set", PathStep::Kind::kElement};
    case ValueType::kMap:
      return {"a map", PathStep::Kind::kKey};
    case ValueType::kString:
      return {"a string", std::nullopt};
    case ValueType::kInt:
    case ValueType::kFloat:
      return {"a number", std::nullopt};
    case ValueType::kBool:
      return {"a bool", std::nullopt};
    case ValueType::kInvalid:
      break;
  }
  return {"a value of no type", std::nullopt};
}

// Why a member is not held, by the step that asked for it.
std::string Absence(const PathCursor& at, const PathStep& step) {
  switch (step.kind) {
    case PathStep::Kind::kIndex:
      return qv::Sprintf("no element at this index (the list has %d)",
                         static_cast<int64_t>(at.value.Elements().size()));
    case PathStep::Kind::kKey:
      return "no such key in the map";
    case PathStep::Kind::kElement:
      return "no such element in the set";
    case PathStep::Kind::kAttr:
      break;
  }
  return "no such attribute";
}

}  // namespace

// Recurses to the top link first, so steps come out outermost first; names are copied, which lets
// the result outlive the links on the stack.
AttrPath PathLink::Path() const {
  AttrPath p = up ? up->Path() : AttrPath{};
  p.push_back({kind, name ? *name : std::string(), index, {}});
  return p;
}

AttrPath Append(AttrPath p, std::string attr) {
  p.push_back({PathStep::Kind::kAttr, std::move(attr), 0, {}});
  return p;
}

AttrPath AppendIndex(AttrPath p, int64_t i) {
  p.push_back({PathStep::Kind::kIndex, "", i, {}});
  return p;
}

AttrPath AppendKey(AttrPath p, std::string key) {
  p.push_back({PathStep::Kind::kKey, std::move(key), 0, {}});
  return p;
}

AttrPath AppendElement(AttrPath p, Value element) {
  p.push_back({PathStep::Kind::kElement, "", 0, std::move(element)});
  return p;
}

std::string PathString(const AttrPath& p) {
  std::string out;
  for (const auto& s : p) {
    switch (s.kind) {
      case PathStep::Kind::kAttr:
        // The dot is left out at the start: metric, 0, name gives metric[0].name.
        out += (out.empty() ? "" : ".") + s.name;
        break;
      case PathStep::Kind::kKey:
        out += qv::Sprintf("[%q]", s.name);
        break;
      case PathStep::Kind::kIndex:
        out += qv::Sprintf("[%d]", s.index);
        break;
      case PathStep::Kind::kElement:
        out += "[element]";
        break;
    }
  }
  return out;
}

PathCursor MemberOf(const PathCursor& at, Value member) {
  PathCursor out;
  out.value = std::move(member);
  // A map's members are primitives whatever its Elem says (the self-check refuses a
  // block there).
  auto r = at.schema->Type == ValueType::kMap ? nullptr : at.schema->ElemResource();
  if (r) {
    out.block = r.get();
  } else {
    auto es = at.schema->ElemSchema();
    out.schema = es ? es.get() : &StringSchema();
  }
  return out;
}

Result<PathCursor> StepOn(const PathCursor& at, const PathStep& step) {
  auto [what, takes] = Takes(at);
  // For a primitive takes is empty, and an empty optional equals no kind, so any step on a string
  // or number lands here.
  if (takes != step.kind) {
    if (!takes) return qv::Errorf("%s has no parts", what);
    return qv::Errorf("%s takes %s, not %s", what, StepName(*takes), StepName(step.kind));
  }
  PathCursor out;
  if (step.kind == PathStep::Kind::kAttr) {
    auto a = at.block->Schema.find(step.name);
    if (a == at.block->Schema.end() || !a->second)
      return qv::Errorf("the block has no attribute %q", step.name);
    out.schema = a->second.get();
  } else {
    out = MemberOf(at, Value());
  }
  // The schema is already set by now, so a path below an unknown value is still checked against
  // it: index 7 of an unknown list gives an unknown member that counts as held.
  if (at.value.IsUnknown()) {
    out.value = Value::Unknown();
    return out;
  }
  std::optional<Value> member;
  switch (step.kind) {
    case PathStep::Kind::kAttr:
    case PathStep::Kind::kKey: {
      const Value::Map& m = at.value.AsMap();
      if (auto it = m.find(step.name); it != m.end()) member = it->second;
      break;
    }
    case PathStep::Kind::kIndex: {
      std::vector<Value> members = at.value.Elements();
      // The sign is tested before the cast, as -1 cast to size_t would be a huge index.
      if (step.index >= 0 && static_cast<size_t>(step.index) < members.size())
        member = members[static_cast<size_t>(step.index)];
      break;
    }
    case PathStep::Kind::kElement:
      member = FindElement(at.value, step.element, out.block);
      break;
  }
  // A stored null counts as held; only a missing member clears the flag.
  out.held = member.has_value();
  if (member) out.value = std::move(*member);
  return out;
}

Result<PathCursor> Locate(const SchemaMap& schema, const Value::Map& obj, const AttrPath& path) {
  if (path.empty() || path[0].kind != PathStep::Kind::kAttr)
    return qv::Errorf("attribute path %q: it does not begin with an attribute name",
                      PathString(path));
  auto top = schema.find(path[0].name);
  if (top == schema.end() || !top->second)
    return qv::Errorf("%s: no such attribute", PathString({path[0]}));
  PathCursor at;
  at.schema = top->second.get();
  // An attribute the schema has but obj lacks stays null and held, so a path of that one step
  // succeeds, unlike a missing member further down.
  if (auto it = obj.find(top->first); it != obj.end()) at.value = it->second;
  for (size_t i = 1; i < path.size(); ++i) {
    Result<PathCursor> next = StepOn(at, path[i]);
    // Includes the failing step: metric[5].name on a list of two stops at i = 1 with "metric[5]:
    // no element at this index (the list has 2)".
    AttrPath so_far(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    if (!next.ok()) return next.status().Wrap(PathString(so_far));
    // Here at is still the parent, which Absence needs for the list's size; it moves on only
    // afterwards.
    if (!next->held) return qv::Errorf("%s: %s", PathString(so_far), Absence(at, path[i]));
    at = std::move(next).value();
  }
  return at;
}

Result<Value> ValueAt(const SchemaMap& schema, const Value::Map& obj, const AttrPath& path) {
  QV_ASSIGN_OR_RETURN(PathCursor at, Locate(schema, obj, path));
  return at.value;
}

}  // namespace framework
