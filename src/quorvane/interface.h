// Untyped views of configuration values: interfaceList (a block list or set, or
// a list of texts, as the accessor returns it) and interfaceMap (one block
// element), with the collectors that pull texts out of them.
//
// Plain value types owned by one caller; no shared state. A value of a kind the
// schemas rule out is logged as a PROVIDER BUG and skipped, never a crash.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/value.h"
#include "quorvane/descriptions.h"

namespace quorvane {

class interfaceList : public framework::Value::List {
 public:
  interfaceList() = default;
  explicit interfaceList(framework::Value::List l) : framework::Value::List(std::move(l)) {}

  // The texts, in order: a text element is taken as it is, a list element gives
  // its texts. Any other element logs "[ERROR] PROVIDER BUG: unable to convert
  // %#v to list" and makes the whole result empty.
  std::vector<std::string> List() const;
};

// The elements of a list value, or of a set value in its listing order; any
// other value gives an empty list.
interfaceList newInterfaceList(const framework::Value& v);

class interfaceMap : public framework::Value::Map {
 public:
  interfaceMap() = default;
  explicit interfaceMap(framework::Value::Map m) : framework::Value::Map(std::move(m)) {}

  // The map of texts under attrName, copied; nothing when the name is absent or
  // its map has no entries.
  std::optional<std::map<std::string, std::string>> CollectMap(const schemaAttr& attrName) const;
};

// The view of one block element. REQUIRES: v is a map (every block element is);
// anything else is logged and gives an empty map.
interfaceMap newInterfaceMap(const framework::Value& v);

}  // namespace quorvane
