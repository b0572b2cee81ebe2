/*
 * Converts a value tree to JSON by recursion, one case for each kind that has a JSON form.
 */
#include "framework/value_json.h"

#include "framework/set.h"

namespace framework {

nlohmann::json ValueToJson(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kBool:
      return v.AsBool();
    case Value::Kind::kInt:
      return v.AsInt();
    case Value::Kind::kFloat:
      return v.AsFloat();
    case Value::Kind::kString:
      return v.AsString();
    case Value::Kind::kList:
    case Value::Kind::kSet: {
      // Starting from an explicit array keeps an empty list as [] instead of null; the object
      // below does the same for an empty map.
      nlohmann::json a = nlohmann::json::array();
      for (const auto& e : v.kind() == Value::Kind::kList ? v.AsList() : v.AsSet().List())
        a.push_back(ValueToJson(e));
      return a;
    }
    case Value::Kind::kMap: {
      nlohmann::json o = nlohmann::json::object();
      for (const auto& [k, e] : v.AsMap()) o[k] = ValueToJson(e);
      return o;
    }
    // Null and unknown end up alike, so the JSON cannot tell them apart afterwards.
    default:
      return nullptr;
  }
}

}  // namespace framework
