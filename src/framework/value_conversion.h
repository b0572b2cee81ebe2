// Values shaped by their schema: zero values, conversion of provider-given values
// to an attribute's type, filling element maps, and the text form of primitives.
// The accessor, the validation pass, planning and the codec build on them;
// provider code and its tests use them to shape values as the framework does.
// Provider-facing API.
//
// Pure functions over immutable schemas; safe from any thread. Conversion
// failures come back as a Status naming the key.
#pragma once

#include <string>

#include "framework/codec.h"
#include "framework/schema.h"
#include "framework/value.h"

namespace framework {

// Computed and neither required nor optional.
bool IsComputedOnly(const Schema& s);

// "" / 0 / 0.0 / false / empty list / empty set (with the attribute's hash) / empty map.
Value ZeroValue(const Schema& s);

// Converts v to the attribute's type: numbers and bools from text and back, lists
// from sets and lists, sets built with the attribute's hash, element maps checked
// against their block (a key outside it fails) with missing or null keys set to
// zero. Null and unknown pass through.
Result<Value> ConvertValue(const Value& v, const Schema& s, const std::string& key);

// An element map with every attribute of its block: null or missing attributes
// get their default (with_defaults) or zero value, nested elements recursively.
// Unknown values become zero as well when known_only.
Value FillElement(const Value& element, const Resource& block, bool with_defaults,
                  bool known_only = true);
// The same for one attribute value (null gives the zero value).
Value FillValue(const Value& v, const Schema& s, bool with_defaults, bool known_only = true);

// The text of a primitive as the plan compares it ("" for null).
std::string PrimitiveText(const Value& v);

// Replaces every unknown, however deep, by null.
Value ClearUnknown(const Value& v);

}  // namespace framework
