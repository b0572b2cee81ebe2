// Set: a set of values whose identity is a hash code from a hash function.
// Provider-facing API.
//
// Adding an element whose code is already present keeps the first one. The
// listing order is the ascending order of the codes compared as decimal text.
// A hash function may change the element it hashes (sort a nested list, say);
// the stored element is the one hashed. An element whose identity holds an
// unknown (its hash gives kUnknownCode) has no real code: it is kept as its own
// element, never merged with another, listed after the others in the order added.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/value.h"

namespace framework {

class Resource;
class Schema;

using HashCode = int64_t;
using HashFunc = std::function<HashCode(Value&)>;

// The code of an element whose identity is not known yet.
inline constexpr HashCode kUnknownCode = -1;

class Set {
 public:
  explicit Set(HashFunc f);
  Set(HashFunc f, const std::vector<Value>& items);
  Set(HashFunc f, std::vector<Value>&& items);

  void Add(Value v);
  void Remove(const Value& v);
  bool Contains(const Value& v) const;
  int Len() const { return static_cast<int>(items_.size()); }

  // Elements in listing order.
  std::vector<Value> List() const;
  // Codes in listing order (kUnknownCode for an element without one).
  std::vector<HashCode> Codes() const;
  // True when some element has no real code.
  bool HasUnknown() const { return unknowns_ > 0; }

  const HashFunc& hash_func() const { return f_; }

  // Same elements by code.
  bool operator==(const Set& o) const;

 private:
  HashFunc f_;
  // Keyed by the decimal text of the code, which is the listing order; an
  // element without a code by "~" and its rank among those.
  std::map<std::string, Value> items_;
  int unknowns_ = 0;
};

// CRC-32 (IEEE) of the bytes, as a non-negative integer.
HashCode HashString(std::string_view s);

// The hash of a plain string element: HashString of its text.
HashCode HashStringValue(Value& v);

// A hash that gives kUnknownCode for an element whose identity (with elem: its
// required and optional attributes; without: the whole value) holds an unknown,
// and hashes other elements with their unknowns (computed ones) read as null.
HashFunc UnknownAware(HashFunc f, std::shared_ptr<const Resource> elem);

// The canonical text of an element, from which the default element hash is made.
// With elem: for each attribute that is required or optional (computed-only ones
// take no part), in ascending name order, "name:" followed by the value's text and
// ";". An absent or null attribute counts as its type's zero value. Value texts:
// a string as it is, an int in decimal, a float in its shortest round-trip form,
// a bool as "true"/"false", an unknown as "~"; a list as "(" members ")", a set as
// "{" members in listing order "}", a map as "[" then "key:value;" per non-null
// entry in key order "]"; a member is its text followed by ";", or for a nested
// block "<" its canonical text ">;".
// Example: {name "a", port 80, tags set{"x"}} -> "name:a;port:80;tags:{x;};".
// Without elem: a map takes every entry in name order; a primitive is its text.
std::string CanonicalText(const Value& v, const Resource* elem);

// The default element hash: HashString of a canonical text of the element built
// from its non-computed attributes in ascending name order (for a primitive, its
// text). The schema of the element decides which attributes take part.
HashFunc HashResource(std::shared_ptr<const Resource> elem);
HashFunc HashSchema(std::shared_ptr<const Schema> elem);

}  // namespace framework
