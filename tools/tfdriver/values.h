// Values on Terraform's side: the object type of a schema block, the JSON kept
// in the state file, configuration bodies (.tf.json) turned into values, and a
// canonical form for comparing values (sets compare without order).
//
// Pure functions; thread-safe. Bad input comes back as a Status naming the
// attribute path.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "framework/codec.h"
#include "framework/value.h"
#include "tfplugin5.pb.h"

namespace tfdriver {

using framework::Value;

// The object type Terraform derives from a block: attributes by their type
// bytes, nested blocks by nesting mode.
qv::Result<framework::WireTypePtr> BlockType(const tfplugin5::Schema::Block& block);

// Resolves a whole-string reference "${TYPE.NAME.ATTR}" to a value (unknown
// while the referenced object is still to be made); nullopt: no such object.
using RefResolver = std::function<std::optional<Value>(const std::string& ref)>;

// The reference inside a whole string "${...}", or "" when s is not one.
std::string ReferenceOf(const std::string& s);

// A configuration body as Terraform evaluates it: every attribute present (null
// when unset), nested blocks as collections (empty when absent), references
// replaced through `resolve`. Unknown attributes are errors.
qv::Result<Value> ConfigValue(const nlohmann::json& body, const tfplugin5::Schema::Block& block,
                              const RefResolver& resolve, const std::string& where);

// State JSON of a wholly known value (sets as arrays) and back.
qv::Result<nlohmann::json> StateJson(const Value& v);
qv::Result<Value> FromStateJson(const nlohmann::json& j, const framework::WireType& t);

// Canonical comparable form: sets sorted, unknown as {"$unknown": true}.
nlohmann::json Canonical(const Value& v);
bool SameValue(const Value& a, const Value& b);

// Where two values differ, one "path: a | b" a leaf in canonical form (sets
// without order), e.g. "tags: null | {\"$set\":[]}".
std::vector<std::string> Differences(const Value& a, const Value& b);

// Short display form, e.g. "x", 3, ["a"], (known after apply).
std::string Display(const Value& v);

// Wire helpers: msgpack DynamicValue, null when absent or empty.
qv::Result<Value> Decode(const tfplugin5::DynamicValue& dv, bool present,
                         const framework::WireType& t);
qv::Result<tfplugin5::DynamicValue> Encode(const Value& v, const framework::WireType& t);

}  // namespace tfdriver
