/*
 * Sorts block elements into certain ones and possible ones. Both public walks ask
 * IsBlockPlaceholder, which classifies the members of an element and is called again by Classify
 * for nested blocks, to whatever depth they go.
 */
#include "framework/block_count.h"

#include "framework/set.h"

namespace framework {

namespace {

// What a member of an element tells of it: nothing (null, or no nested block
// written), only unknowns, or a known value.
enum class Member { kNothing, kUnknown, kKnown };

Member Classify(const Value& v) {
  if (v.IsNull()) return Member::kNothing;
  if (v.IsUnknown()) return Member::kUnknown;
  // A map or primitive that is neither null nor unknown counts as known, without a look inside.
  if (v.kind() != Value::Kind::kList && v.kind() != Value::Kind::kSet) return Member::kKnown;
  Value::List elems = v.Elements();
  if (elems.empty()) return Member::kNothing;
  // One nested block that is no placeholder, even one of nulls alone, makes the outer block
  // certain.
  for (const Value& e : elems) {
    if (!IsBlockPlaceholder(e)) return Member::kKnown;
  }
  return Member::kUnknown;
}

}  // namespace

bool IsBlockPlaceholder(const Value& element) {
  if (element.kind() != Value::Kind::kMap) return false;
  bool unknown = false;
  for (const auto& [name, v] : element.AsMap()) {
    switch (Classify(v)) {
      case Member::kKnown:
        return false;
      case Member::kUnknown:
        unknown = true;
        break;
      case Member::kNothing:
        break;
    }
  }
  return unknown;
}

BlockCount CountBlocks(const Value& blocks) {
  BlockCount out;
  if (blocks.IsUnknown()) {
    out.more = true;
    return out;
  }
  // For example, {name: "a"}, {name: unknown} and an unknown element give certain 1 and more true.
  for (const Value& e : blocks.Elements()) {
    if (e.IsUnknown() || IsBlockPlaceholder(e)) {
      out.more = true;
    } else {
      ++out.certain;
    }
  }
  return out;
}

Value::List CertainBlocks(const Value& blocks) {
  Value::List out;
  for (Value& e : blocks.Elements()) {
    if (!e.IsUnknown() && !IsBlockPlaceholder(e)) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace framework
