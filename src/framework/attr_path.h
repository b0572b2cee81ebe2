// AttrPath: the typed address of a value inside a resource's object, a list of
// steps (attribute name, list index, map key, set element by value). Diagnostics
// carry one to Terraform, and new code looks values up by one: a step the schema
// does not take there, or a key, index or element the value does not hold, is an
// error naming the path, never a zero value. Handlers written against the
// accessor's dotted keys ("metric.0.name", resource_data.h) keep them; the
// accessor walks those with the same steps. Provider-facing API.
//
// Plain values and pure functions; safe from any thread. Set elements are found
// through the set's hash function, which runs in the caller's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/schema.h"
#include "framework/value.h"

namespace framework {

struct PathStep {
  enum class Kind { kAttr, kKey, kIndex, kElement };
  Kind kind = Kind::kAttr;
  std::string name;  // kAttr: attribute name; kKey: map key
  int64_t index = 0;
  Value element;  // kElement: the set element, by value
};
using AttrPath = std::vector<PathStep>;

// Where a walk over a value stands: one step and the link above it (null at
// the top), each on the walker's stack. Put into an AttrPath only when a
// message or a plan needs it, which most attributes never do.
struct PathLink {
  const PathLink* up = nullptr;
  PathStep::Kind kind = PathStep::Kind::kAttr;
  const std::string* name = nullptr;  // kAttr, kKey
  int64_t index = 0;                  // kIndex

  AttrPath Path() const;
};

AttrPath Append(AttrPath p, std::string attr);
AttrPath AppendIndex(AttrPath p, int64_t i);
AttrPath AppendKey(AttrPath p, std::string key);
// Names the member of the set that equals element, or else the one with its
// identity (hash code), so a block element may be given without its computed
// attributes.
AttrPath AppendElement(AttrPath p, Value element);

// The path as messages show it: metric[0].name, tags["env"]. A set element
// shows as [element], never its content, which may be a secret.
std::string PathString(const AttrPath& p);

// Where a walk along a path stands: the value there and what the schema says it
// is, either an attribute's (or a collection member's) schema or, for a block
// element, its block.
struct PathCursor {
  Value value;
  const Schema* schema = nullptr;
  const Resource* block = nullptr;
  // False when the value above does not hold this member (value is then null).
  bool held = true;
};

// The cursor at one member of the collection at at (a list, set or map):
// member as the value, the collection's element schema or block as the schema.
PathCursor MemberOf(const PathCursor& at, Value member);

// One step on from at. A step the schema does not take there fails: an
// attribute name of anything but a block element (or one its block lacks), an
// index of anything but a list, a key of anything but a map, an element of
// anything but a set. A member of an unknown value is unknown; one the value does
// not hold (an index out of range, a missing key, an element not in the set, any
// member of null) is null and not held.
Result<PathCursor> StepOn(const PathCursor& at, const PathStep& step);

// Where path leads in obj, the top-level attributes of a block with that schema.
// Fails, the message beginning with the path as far as it got, for a path that
// does not begin with an attribute name, a step StepOn refuses, and a member the
// value does not hold.
Result<PathCursor> Locate(const SchemaMap& schema, const Value::Map& obj, const AttrPath& path);

// The value there, as stored: null and unknown stay what they are.
Result<Value> ValueAt(const SchemaMap& schema, const Value::Map& obj, const AttrPath& path);

}  // namespace framework
