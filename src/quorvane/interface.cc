/*
 * Turns loosely typed configuration values into plain texts. The two factory functions wrap a
 * value as a list or map view, falling back to an empty view on a wrong kind, and the collectors
 * then check kinds before reading. A wrong kind never becomes an error status; at most it is
 * logged.
 */
#include "quorvane/interface.h"

#include <utility>

#include "base/format.h"
#include "quorvane/element.h"
#include "quorvane/go_syntax.h"
#include "quorvane/log.h"

namespace quorvane {

using framework::Value;

std::vector<std::string> interfaceList::List() const {
  std::vector<std::string> out;
  for (const Value& v : *this) {
    if (v.kind() == Value::Kind::kString) {
      out.push_back(v.AsString());
      continue;
    }
    // ["a", ["b", "c"]] gives a, b, c, while ["a", 5] gives nothing, dropping the a already
    // collected. An empty inner list passes and adds nothing.
    bool ok = v.kind() == Value::Kind::kList;
    if (ok) {
      for (const Value& e : v.AsList()) ok = ok && e.kind() == Value::Kind::kString;
    }
    if (!ok) {
      logLine(qv::Sprintf("[ERROR] PROVIDER BUG: unable to convert %s to list", goSyntax(v)));
      return {};
    }
    for (const Value& e : v.AsList()) out.push_back(e.AsString());
  }
  return out;
}

interfaceList newInterfaceList(const Value& v) {
  if (v.kind() == Value::Kind::kList) return interfaceList(v.AsList());
  if (v.kind() == Value::Kind::kSet) return interfaceList(v.AsSet().List());
  return interfaceList();
}

std::optional<std::map<std::string, std::string>> interfaceMap::CollectMap(
    const schemaAttr& attrName) const {
  auto it = find(attrName);
  if (it == end() || it->second.kind() != Value::Kind::kMap) {
    // An absent name or a null value stays quiet; only a value of another kind is logged.
    if (it != end() && !it->second.IsNull()) {
      logLine(
          qv::Sprintf("[ERROR] PROVIDER BUG: %s is not a map: %s", attrName, goSyntax(it->second)));
    }
    return std::nullopt;
  }
  if (it->second.AsMap().empty()) return std::nullopt;
  // This pass only reports: a non-text entry is logged and the map still goes on to textMap.
  for (const auto& [k, v] : it->second.AsMap()) {
    if (v.kind() != Value::Kind::kString) {
      logLine(
          qv::Sprintf("[ERROR] PROVIDER BUG: %s[%q] is not a text: %s", attrName, k, goSyntax(v)));
    }
  }
  return textMap(*this, attrName);
}

interfaceMap newInterfaceMap(const Value& v) {
  if (v.kind() == Value::Kind::kMap) return interfaceMap(v.AsMap());
  logLine(qv::Sprintf("[ERROR] PROVIDER BUG: unable to view %s as a map", goSyntax(v)));
  return interfaceMap();
}

}  // namespace quorvane
