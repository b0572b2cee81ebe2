/*
 * Prints a value by recursion on its kind: scalars end the descent, while lists, sets and maps
 * print a type prefix and then each member through goSyntax again, so a null inside a list prints
 * as <nil>.
 */
#include "quorvane/go_syntax.h"

#include <vector>

#include "base/format.h"
#include "framework/set.h"
#include "framework/value_conversion.h"

namespace quorvane {

using framework::Value;

std::string goSyntax(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return "<nil>";
    case Value::Kind::kUnknown:
      return "<unknown>";
    case Value::Kind::kBool:
    case Value::Kind::kInt:
    case Value::Kind::kFloat:
      return framework::PrimitiveText(v);
    case Value::Kind::kString:
      return qv::GoQuote(v.AsString());
    case Value::Kind::kList:
    case Value::Kind::kSet: {
      // A set is flattened to its listing order, so both kinds share the loop below and differ
      // only in the prefix.
      std::vector<Value> items = v.kind() == Value::Kind::kList ? v.AsList() : v.AsSet().List();
      std::string out = v.kind() == Value::Kind::kList ? "[]interface {}{" : "&framework.Set{";
      for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += goSyntax(items[i]);
      }
      return out + "}";
    }
    case Value::Kind::kMap: {
      std::string out = "map[string]interface {}{";
      bool first = true;
      for (const auto& [k, e] : v.AsMap()) {
        if (!first) out += ", ";
        first = false;
        out += qv::GoQuote(k) + ":" + goSyntax(e);
      }
      return out + "}";
    }
  }
  // Reached only by a kind outside the cases above.
  return "<nil>";
}

}  // namespace quorvane
