// Wire codecs: the value type Terraform sees for a schema, and the msgpack and
// JSON forms of values against that type.
//
// A WireType is built once per schema and only read afterwards (safe to share
// between threads). Decoding and encoding never throw: malformed input, a
// value of the wrong type or an attribute the type does not declare gives an
// error Status naming the attribute path.
//
// Values: an object is a Value::Map holding every attribute of the type (null
// where unset); numbers become kInt or kFloat as the schema says (a number
// without schema guidance: kInt when whole and in range, else kFloat); a set
// becomes a Set built with the schema's hash; any msgpack extension is unknown.
// Encoded, every finite number is its decimal text, as Terraform's state holds it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "framework/schema.h"
#include "framework/set.h"
#include "framework/value.h"

namespace framework {

struct WireType {
  enum class Kind { kBool, kNumber, kString, kList, kSet, kMap, kObject, kDynamic };
  Kind kind = Kind::kDynamic;
  // kNumber: the kind the value takes (kInt or kFloat; kInvalid: decided by the number).
  ValueType number_as = ValueType::kInvalid;
  // kList, kSet, kMap: the element type.
  std::shared_ptr<const WireType> elem;
  // kObject: the attributes by name (looked up by string_view while decoding).
  std::map<std::string, std::shared_ptr<const WireType>, std::less<>> attrs;
  // kSet: the element hash (empty: the default element hash of the element's kind).
  HashFunc hash;
  // kList, kSet of a nested block: a null collection is sent as an empty one.
  bool block = false;

  // Compact JSON type syntax, e.g. ["list",["object",{"a":"string"}]].
  std::string Json() const;
};

using WireTypePtr = std::shared_ptr<const WireType>;

// The set hash of an attribute: its SetFn, else the default element hash.
HashFunc SetHashOf(const Schema& s);

// The type of one attribute and of a block (object of attributes and nested blocks).
WireTypePtr WireTypeOf(const Schema& s);
WireTypePtr WireTypeOf(const SchemaMap& block);

// Parses the JSON type syntax (used for dynamic values).
Result<WireTypePtr> ParseTypeJson(std::string_view json);

// Empty input decodes as null.
Result<Value> DecodeMsgpack(std::string_view bytes, const WireType& t);
Result<std::string> EncodeMsgpack(const Value& v, const WireType& t);

// JSON as stored in state. Missing object attributes become null; attributes the
// type does not declare are an error unless drop_unknown_attributes.
Result<Value> DecodeJson(std::string_view text, const WireType& t,
                         bool drop_unknown_attributes = false);

}  // namespace framework
