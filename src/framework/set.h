// Set: a set of values whose identity is a hash code from a hash function.
//
// Adding an element whose code is already present keeps the first one. The
// listing order is the ascending order of the codes compared as decimal text.
// A hash function may change the element it hashes (sort a nested list, say);
// the stored element is the one hashed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/value.h"

namespace framework {

using HashCode = int64_t;
using HashFunc = std::function<HashCode(Value&)>;

class Set {
 public:
  explicit Set(HashFunc f);
  Set(HashFunc f, const std::vector<Value>& items);

  void Add(Value v);
  void Remove(const Value& v);
  bool Contains(const Value& v) const;
  int Len() const { return static_cast<int>(items_.size()); }

  // Elements in listing order.
  std::vector<Value> List() const;
  // Codes in listing order.
  std::vector<HashCode> Codes() const;

  const HashFunc& hash_func() const { return f_; }

  // Same elements by code.
  bool operator==(const Set& o) const;

 private:
  HashFunc f_;
  // Keyed by the decimal text of the code, which is the listing order.
  std::map<std::string, Value> items_;
};

// CRC-32 (IEEE) of the bytes, as a non-negative integer.
HashCode HashString(std::string_view s);

// The hash of a plain string element: HashString of its text.
HashCode HashStringValue(Value& v);

// The default element hash: HashString of a canonical text of the element built
// from its non-computed attributes in ascending name order (for a primitive, its
// text). The schema of the element decides which attributes take part.
class Resource;
class Schema;
HashFunc HashResource(std::shared_ptr<const Resource> elem);
HashFunc HashSchema(std::shared_ptr<const Schema> elem);

}  // namespace framework
