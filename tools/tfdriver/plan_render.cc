/*
 * Turns one planned change into Terraform's plan text by comparing its prior and planned values
 * under the schema. RenderChange picks the heading and the starting Op, and Body lays out the
 * attributes and hands nested blocks to BlockLines. That pairs old elements with new ones and
 * returns to Body through BlockElement, so deeper nesting is handled by recursion. A sign takes
 * two columns and a nested body starts four further in. In an update, unchanged attributes and
 * blocks are mostly counted instead of printed.
 */
#include "plan_render.h"

#include <algorithm>
#include <map>

#include "base/format.h"

namespace tfdriver {

namespace {

using Kind = Value::Kind;
using NB = tfplugin5::Schema::NestedBlock;
using Block = tfplugin5::Schema::Block;

constexpr const char* kSensitive = "(sensitive value)";
constexpr const char* kUnknown = "(known after apply)";

// What happens to what one line shows.
enum class Op { kSame, kCreate, kDelete, kUpdate };

// The two spaces for kSame keep an unchanged name in the same column as the signed ones.
const char* SignOf(Op op) {
  switch (op) {
    case Op::kCreate:
      return "+ ";
    case Op::kDelete:
      return "- ";
    case Op::kUpdate:
      return "~ ";
    case Op::kSame:
      break;
  }
  return "  ";
}

std::string Pad(size_t n) { return std::string(n, ' '); }

// Anything but a map, such as the null prior of a create, reads as an object whose attributes are
// all null. The result refers into obj or to the static null, so obj must outlive it; Body keeps
// pointers to such results.
const Value& Attr(const Value& obj, const std::string& name) {
  static const Value kNull;
  if (obj.kind() != Kind::kMap) return kNull;
  auto it = obj.AsMap().find(name);
  return it == obj.AsMap().end() ? kNull : it->second;
}

bool IsSequence(const Value& v) { return v.kind() == Kind::kList || v.kind() == Kind::kSet; }

// The elements of a list or set; a set's in the order of their canonical text,
// so the same set always prints the same.
Value::List Items(const Value& v) {
  if (v.kind() == Kind::kList) return v.AsList();
  // Null and unknown values land here too and count as having no elements.
  if (v.kind() != Kind::kSet) return {};
  Value::List items = v.AsSet().List();
  std::stable_sort(items.begin(), items.end(), [](const Value& a, const Value& b) {
    return Canonical(a).dump() < Canonical(b).dump();
  });
  return items;
}

std::string Scalar(const Value& v);

// A collection on one line, where a change is shown as "before -> after".
std::string Inline(const Value& v) {
  if (IsSequence(v)) {
    std::string out = "[";
    for (const Value& e : Items(v)) out += (out.size() > 1 ? ", " : "") + Scalar(e);
    return out + "]";
  }
  // Whatever is not a sequence is taken for a map. One entry a = 1 gives { "a" = 1 }, while for an
  // empty map the text is still one character long at the end and closes as {}.
  std::string out = "{";
  for (const auto& [k, e] : v.AsMap()) {
    out += (out.size() > 1 ? ", " : " ") + qv::GoQuote(k) + " = " + Scalar(e);
  }
  return out + (out.size() > 1 ? " }" : "}");
}

std::string Scalar(const Value& v) {
  switch (v.kind()) {
    case Kind::kNull:
      return "null";
    case Kind::kUnknown:
      return kUnknown;
    case Kind::kBool:
      return v.AsBool() ? "true" : "false";
    case Kind::kInt:
      return std::to_string(v.AsInt());
    case Kind::kFloat:
      return qv::FormatFloat(v.AsFloat());
    case Kind::kString:
      return qv::GoQuote(v.AsString());
    case Kind::kList:
    case Kind::kSet:
    case Kind::kMap:
      return Inline(v);
  }
  return "";
}

std::string Hidden(size_t n, const char* what) {
  return "# (" + std::to_string(n) + " unchanged " + what + (n == 1 ? "" : "s") + " hidden)";
}

// The elements of a list or set that the other side lacks.
Value::List Missing(const Value::List& from, const Value::List& in) {
  Value::List out;
  for (const Value& e : from) {
    // Only membership counts, not how often a value occurs: against [x], the list [x, x] has
    // nothing missing.
    bool found = std::any_of(in.begin(), in.end(), [&](const Value& o) { return SameValue(e, o); });
    if (!found) out.push_back(e);
  }
  return out;
}

// One attribute's line, or lines for a collection shown element by element;
// head is the sign and "name = ", indent where the sign starts.
void AttributeLines(std::string& out, size_t indent, const std::string& head, Op op,
                    const Value& before, const Value& after, bool sensitive,
                    const std::string& tail) {
  auto line = [&](const std::string& value) { out += Pad(indent) + head + value + tail + "\n"; };
  // Tested before the values are looked at, so a sensitive attribute reveals neither its value nor
  // how many elements it has, nor that it is a collection.
  if (sensitive) {
    line(op == Op::kDelete ? std::string(kSensitive) + " -> null" : kSensitive);
    return;
  }
  const Value& shown = op == Op::kDelete ? before : after;
  // Outside an update only one side is shown, and its elements carry the same sign as the
  // attribute itself.
  const bool whole = op != Op::kUpdate;
  const char* sign = op == Op::kSame ? "  " : op == Op::kDelete ? "- " : "+ ";
  const std::string end = op == Op::kDelete ? " -> null" : "";
  if (whole && IsSequence(shown)) {
    Value::List items = Items(shown);
    if (items.empty()) return line("[]" + end);
    out += Pad(indent) + head + "[\n";
    // Elements go four columns in and the closing bracket two, because head begins with a
    // two-column sign: the bracket lines up with the attribute's name.
    for (const Value& e : items) out += Pad(indent + 4) + sign + Scalar(e) + ",\n";
    out += Pad(indent + 2) + "]" + end + tail + "\n";
    return;
  }
  if (whole && shown.kind() == Kind::kMap) {
    if (shown.AsMap().empty()) return line("{}" + end);
    // Measured on the quoted key, since escapes can make it longer than the raw one. As the
    // maximum, width is at least key.size(), so the unsigned subtraction below cannot wrap.
    size_t width = 0;
    for (const auto& [k, e] : shown.AsMap()) width = std::max(width, qv::GoQuote(k).size());
    out += Pad(indent) + head + "{\n";
    for (const auto& [k, e] : shown.AsMap()) {
      std::string key = qv::GoQuote(k);
      out += Pad(indent + 4) + sign + key + Pad(width - key.size()) + " = " + Scalar(e) + "\n";
    }
    out += Pad(indent + 2) + "}" + end + tail + "\n";
    return;
  }
  if (whole) return line(Scalar(shown) + end);
  // An update: a collection of the same kind on both sides, fully known, shows
  // what went and what came; anything else "before -> after".
  const bool both_known = before.IsWhollyKnown() && after.IsWhollyKnown();
  if (both_known && IsSequence(before) && before.kind() == after.kind()) {
    Value::List b = Items(before), a = Items(after);
    // From [a, b] to [b, c], gone is [a] and the lines show a removed, b kept and c added: the old
    // elements in their own order, then the new ones.
    Value::List gone = Missing(b, a);
    out += Pad(indent) + head + "[\n";
    for (const Value& e : b) {
      bool kept =
          std::none_of(gone.begin(), gone.end(), [&](const Value& g) { return SameValue(e, g); });
      out += Pad(indent + 4) + (kept ? "  " : "- ") + Scalar(e) + ",\n";
    }
    for (const Value& e : Missing(a, b)) out += Pad(indent + 4) + "+ " + Scalar(e) + ",\n";
    out += Pad(indent + 2) + "]" + tail + "\n";
    return;
  }
  if (both_known && before.kind() == Kind::kMap && after.kind() == Kind::kMap) {
    // One entry for a key found on either side, with a null pointer for the side that lacks it.
    // Going from a = 1, b = 2 to b = 3, c = 4 prints a removed, b as 2 -> 3 and c added, in key
    // order; equal entries only raise same.
    std::map<std::string, std::pair<const Value*, const Value*>> keys;
    for (const auto& [k, e] : before.AsMap()) keys[k].first = &e;
    for (const auto& [k, e] : after.AsMap()) keys[k].second = &e;
    size_t width = 0, same = 0;
    for (const auto& [k, pair] : keys) width = std::max(width, qv::GoQuote(k).size());
    out += Pad(indent) + head + "{\n";
    for (const auto& [k, pair] : keys) {
      std::string key = qv::GoQuote(k) + Pad(width - qv::GoQuote(k).size()) + " = ";
      const auto [b, a] = pair;
      if (b != nullptr && a != nullptr && SameValue(*b, *a)) {
        ++same;
      } else if (b == nullptr) {
        out += Pad(indent + 4) + "+ " + key + Scalar(*a) + "\n";
      } else if (a == nullptr) {
        out += Pad(indent + 4) + "- " + key + Scalar(*b) + " -> null\n";
      } else {
        out += Pad(indent + 4) + "~ " + key + Scalar(*b) + " -> " + Scalar(*a) + "\n";
      }
    }
    if (same > 0) out += Pad(indent + 6) + Hidden(same, "element") + "\n";
    out += Pad(indent + 2) + "}" + tail + "\n";
    return;
  }
  // Scalars, collections with something unknown in them and changes of kind end up here, for
  // example 3 -> 5.
  line(Scalar(before) + " -> " + Scalar(after));
}

// Terraform marks a set element as a whole when anything in it is sensitive.
bool HoldsSensitive(const Block& block) {
  for (const auto& a : block.attributes())
    if (a.sensitive()) return true;
  for (const auto& b : block.block_types())
    if (HoldsSensitive(b.block())) return true;
  return false;
}

// As an attribute's value is shown: the legacy SDK's empty string as null.
const Value& Shown(const Value& v) {
  // Body passes both sides through this function, so a change between "" and null compares as
  // equal there and gets no line of its own.
  static const Value kNull;
  return v.kind() == Kind::kString && v.AsString().empty() ? kNull : v;
}

// Shown whatever changes, so that a reader knows which object it is.
bool Identifying(const std::string& name) {
  return name == "id" || name == "name" || name == "tags";
}

std::string Body(size_t indent, const Block& block, Op op, const Value& before, const Value& after,
                 const std::vector<std::string>& replace);

// One element of a nested block: its opening line, its body and its brace.
void BlockElement(std::string& out, size_t indent, const std::string& label, const Block& block,
                  bool whole_element, Op op, const Value& before, const Value& after) {
  std::string open = Pad(indent) + SignOf(op) + label + " {";
  // Only set blocks come in as whole elements. In list and map blocks the body is still printed,
  // and just the sensitive attributes are masked.
  if (whole_element && HoldsSensitive(block)) {
    out += open + "\n" + Pad(indent + 4) +
           "# At least one attribute in this block is (or was) sensitive,\n" + Pad(indent + 4) +
           "# so its contents will not be displayed.\n" + Pad(indent + 2) + "}\n";
    return;
  }
  // The names that force replacement are top-level ones, so none are passed down; a nested
  // attribute that shares such a name would otherwise be marked too.
  std::string body = Body(indent + 4, block, op, before, after, {});
  if (body.empty()) {
    out += open + "}\n";
    return;
  }
  out += open + "\n" + body + Pad(indent + 2) + "}\n";
}

// The elements of one block type, as lines; counts the unchanged ones.
std::string BlockLines(size_t indent, const NB& nested, Op op, const Value& before,
                       const Value& after, size_t* unchanged) {
  std::string out;
  const std::string& name = nested.type_name();
  const Block& block = nested.block();
  auto element = [&](Op element_op, const Value& b, const Value& a, const std::string& label,
                     bool whole) {
    BlockElement(out, indent, label, block, whole, element_op, b, a);
  };
  // An unknown side has no elements to pair up, so the whole block type becomes a single line.
  if (before.IsUnknown() || after.IsUnknown()) {
    out +=
        Pad(indent) + SignOf(op == Op::kSame ? Op::kUpdate : op) + name + " = " + kUnknown + "\n";
    return out;
  }
  switch (nested.nesting()) {
    case NB::SET: {
      Value::List b = Items(before), a = Items(after);
      if (op == Op::kCreate) b.clear();
      if (op == Op::kDelete) a.clear();
      Value::List gone = Missing(b, a), came = Missing(a, b);
      *unchanged += b.size() - gone.size();
      // Set elements have no key to pair them by, so they are compared as whole values. From {x,
      // y} to {x, z}, x counts as unchanged and the lone y and z are shown as one update. With
      // more than one on either side, or a sensitive attribute in the schema, they are shown as
      // separate deletes and creates.
      if (gone.size() == 1 && came.size() == 1 && !HoldsSensitive(block)) {
        element(Op::kUpdate, gone[0], came[0], name, true);
        break;
      }
      for (const Value& e : gone) element(Op::kDelete, e, Value(), name, true);
      for (const Value& e : came) element(Op::kCreate, Value(), e, name, true);
      break;
    }
    case NB::MAP: {
      // A key present on one side only leaves the other half of its pair null, which the loop
      // below shows as a create or a delete.
      std::map<std::string, std::pair<Value, Value>> keys;
      if (op != Op::kCreate && before.kind() == Kind::kMap)
        for (const auto& [k, e] : before.AsMap()) keys[k].first = e;
      if (op != Op::kDelete && after.kind() == Kind::kMap)
        for (const auto& [k, e] : after.AsMap()) keys[k].second = e;
      for (const auto& [k, pair] : keys) {
        const auto& [b, a] = pair;
        std::string label = name + " " + qv::GoQuote(k);
        if (b.IsNull()) {
          element(Op::kCreate, b, a, label, false);
        } else if (a.IsNull()) {
          element(Op::kDelete, b, a, label, false);
        } else if (SameValue(b, a)) {
          ++*unchanged;
        } else {
          element(Op::kUpdate, b, a, label, false);
        }
      }
      break;
    }
    default: {  // a list, or one block as a list of at most one
      auto list = [](const Value& v) {
        if (v.kind() == Kind::kList || v.kind() == Kind::kSet) return Items(v);
        return v.IsNull() ? Value::List{} : Value::List{v};
      };
      Value::List b = op == Op::kCreate ? Value::List{} : list(before);
      Value::List a = op == Op::kDelete ? Value::List{} : list(after);
      // Elements are paired by position, so an insertion at the front shifts the rest: distinct
      // [x, y] becoming [w, x, y] shows two updates and then a create.
      for (size_t i = 0; i < std::max(b.size(), a.size()); ++i) {
        if (i >= b.size()) {
          element(Op::kCreate, Value(), a[i], name, false);
        } else if (i >= a.size()) {
          element(Op::kDelete, b[i], Value(), name, false);
        } else if (SameValue(b[i], a[i])) {
          ++*unchanged;
        } else {
          element(Op::kUpdate, b[i], a[i], name, false);
        }
      }
      break;
    }
  }
  return out;
}

std::string Body(size_t indent, const Block& block, Op op, const Value& before, const Value& after,
                 const std::vector<std::string>& replace) {
  // One attribute waiting to be sorted by name. The pointers lead into before and after or to a
  // static null, not into the vector, so they stay valid when lines are moved.
  struct Line {
    std::string name;
    Op op;
    const Value* before;
    const Value* after;
    bool sensitive;
  };
  std::vector<Line> lines;
  size_t hidden = 0, width = 0;
  for (const auto& a : block.attributes()) {
    // Runs before any attribute is skipped, so hidden names widen the column as well.
    width = std::max(width, a.name().size());
    const Value& b = Shown(Attr(before, a.name()));
    const Value& v = Shown(Attr(after, a.name()));
    // An empty string is no value to show, but one that stays as it was.
    const bool empty = !Attr(op == Op::kDelete ? before : after, a.name()).IsNull();
    Op line_op = op;
    // On a create, a planned "" is left out but counted as hidden, while a real null is left out
    // without being counted.
    if (op != Op::kUpdate && (op == Op::kDelete ? b : v).IsNull()) {
      hidden += empty ? 1 : 0;
      continue;
    }
    if (op == Op::kUpdate) {
      if (SameValue(b, v)) {
        if (v.IsNull()) {
          hidden += empty ? 1 : 0;
          continue;
        }
        if (!Identifying(a.name())) {
          ++hidden;
          continue;
        }
        line_op = Op::kSame;
      } else if (b.IsNull()) {
        // Within an update, a value that appears or goes away is treated as a create or delete, so
        // AttributeLines prints the one side that exists instead of a pair.
        line_op = Op::kCreate;
      } else if (v.IsNull()) {
        line_op = Op::kDelete;
      }
    }
    lines.push_back({a.name(), line_op, &b, &v, a.sensitive()});
  }
  std::sort(lines.begin(), lines.end(),
            [](const Line& x, const Line& y) { return x.name < y.name; });
  std::string out;
  for (const Line& l : lines) {
    bool forces = std::find(replace.begin(), replace.end(), l.name) != replace.end();
    std::string head = std::string(SignOf(l.op)) + l.name + Pad(width - l.name.size()) + " = ";
    AttributeLines(out, indent, head, l.op, *l.before, *l.after, l.sensitive,
                   forces ? " # forces replacement" : "");
  }
  if (hidden > 0) out += Pad(indent + 2) + Hidden(hidden, "attribute") + "\n";

  std::vector<const NB*> nested;
  for (const auto& b : block.block_types()) nested.push_back(&b);
  std::sort(nested.begin(), nested.end(),
            [](const NB* x, const NB* y) { return x->type_name() < y->type_name(); });
  // Shared by the block types of this level, which end in one common count; nested bodies keep
  // their own.
  size_t unchanged = 0;
  for (const NB* b : nested) {
    std::string group = BlockLines(indent, *b, op, Attr(before, b->type_name()),
                                   Attr(after, b->type_name()), &unchanged);
    // A block type with nothing to show must not leave a blank line behind.
    if (group.empty()) continue;
    if (!out.empty()) out += "\n";
    out += group;
  }
  if (unchanged > 0 && op == Op::kUpdate) {
    out += (out.empty() ? "" : "\n") + Pad(indent + 2) + Hidden(unchanged, "block") + "\n";
  }
  return out;
}

}  // namespace

std::string RenderChange(const RenderInput& in) {
  const char* what = nullptr;
  const char* sign = nullptr;
  // A read keeps this starting value, so a deferred read lists its planned attributes the way a
  // create does.
  Op op = Op::kCreate;
  switch (in.action) {
    case Action::kCreate:
      what = "will be created";
      sign = "  + ";
      break;
    case Action::kUpdate:
      what = "will be updated in-place";
      sign = "  ~ ";
      op = Op::kUpdate;
      break;
    case Action::kReplace:
      what = "must be replaced";
      sign = "-/+ ";
      // Only the heading carries the replacement sign. The body is compared as an update, so the
      // attributes that force the replacement appear with their old and new values.
      op = Op::kUpdate;
      break;
    case Action::kDelete:
      what = "will be destroyed";
      sign = "  - ";
      op = Op::kDelete;
      break;
    case Action::kRead:
      what = "will be read during apply";
      sign = " <= ";
      break;
    case Action::kNoOp:
      return "";
  }
  // Replaces the wording only; the sign and the comparison still follow the action.
  if (!in.what.empty()) what = in.what.c_str();
  std::string out = "\n  # " + in.addr + " " + what + "\n" + sign +
                    (in.data ? "data " : "resource ") + qv::GoQuote(in.type) + " " +
                    qv::GoQuote(in.name) + " {\n";
  if (in.block != nullptr) {
    // Signs start at column six, two to the right of the closing brace. For a read the prior is
    // ignored, and for a delete the planned value, whatever the caller filled in.
    out += Body(6, *in.block, op, in.action == Action::kRead ? Value() : in.prior,
                in.action == Action::kDelete ? Value() : in.planned, in.replace_paths);
  }
  return out + "    }\n";
}

}  // namespace tfdriver
