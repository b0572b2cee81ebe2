/*
 * Converts values between configuration JSON, the typed Value, state JSON and the wire's
 * DynamicValue, guided by the provider's schema. ConfigValue walks a block and hands each
 * attribute to Literal, which fits JSON to a type and resolves references through the caller's
 * resolver. BlockType derives the matching wire type, which Encode and Decode need. Comparison
 * goes through Canonical, a JSON form that does not depend on set order or on how a number is
 * held; SameValue and Differences are built on it.
 */
#include "values.h"

#include <algorithm>
#include <cmath>

namespace tfdriver {

using framework::WireType;
using framework::WireTypePtr;
using Kind = Value::Kind;
using NB = tfplugin5::Schema::NestedBlock;

// Attributes and nested blocks end up side by side in one object type. A list block whose body
// holds a string attribute "a" becomes a list of objects with the attribute "a".
qv::Result<WireTypePtr> BlockType(const tfplugin5::Schema::Block& block) {
  auto t = std::make_shared<WireType>();
  t->kind = WireType::Kind::kObject;
  for (const auto& a : block.attributes()) {
    auto at = framework::ParseTypeJson(a.type());
    if (!at.ok()) return at.status().Wrap("attribute " + a.name());
    t->attrs[a.name()] = *at;
  }
  for (const auto& b : block.block_types()) {
    auto et = BlockType(b.block());
    if (!et.ok()) return et.status().Wrap("block " + b.type_name());
    switch (b.nesting()) {
      // Both modes hold at most one body, so the object type is used directly with no collection
      // around it.
      case NB::SINGLE:
      case NB::GROUP:
        t->attrs[b.type_name()] = *et;
        break;
      case NB::LIST:
      case NB::SET:
      case NB::MAP: {
        auto c = std::make_shared<WireType>();
        c->kind = b.nesting() == NB::LIST  ? WireType::Kind::kList
                  : b.nesting() == NB::SET ? WireType::Kind::kSet
                                           : WireType::Kind::kMap;
        c->elem = *et;
        c->block = true;
        t->attrs[b.type_name()] = c;
        break;
      }
      default:
        return qv::Status::Error("block " + b.type_name() + ": invalid nesting mode");
    }
  }
  return WireTypePtr(t);
}

// "${a.b.c}" has eight characters and yields the five from position 2, "a.b.c". The string must be
// one reference from end to end: "x${a}" is plain text, and the search for a second "${" keeps
// "${a}-${b}" from passing as one. "${}" is too short and is plain text as well.
std::string ReferenceOf(const std::string& s) {
  if (s.size() > 3 && s.rfind("${", 0) == 0 && s.back() == '}' &&
      s.find("${", 2) == std::string::npos) {
    return s.substr(2, s.size() - 3);
  }
  return "";
}

namespace {

// Calls itself for elements and attributes and extends where on the way, so an error names the
// exact place, such as "t.rules[0].port".
qv::Result<Value> Literal(const nlohmann::json& j, const WireType& t, const RefResolver& resolve,
                          const std::string& where) {
  // Null is accepted for every type; whether an attribute is required is not decided here.
  if (j.is_null()) return Value();
  // Tested before the type, so a reference may stand where a list, map or object is expected. The
  // resolved value is returned as it is, without being fitted to t.
  if (j.is_string()) {
    std::string ref = ReferenceOf(j.get<std::string>());
    if (!ref.empty()) {
      auto v = resolve(ref);
      if (!v) return qv::Status::Error(where + ": reference to undeclared object " + ref);
      return *v;
    }
  }
  switch (t.kind) {
    case WireType::Kind::kString:
      if (j.is_string()) return Value(j.get<std::string>());
      // Numbers and bools are converted where a string is wanted, so 5 becomes "5"; a number with
      // a fraction is refused.
      if (j.is_number_integer()) return Value(std::to_string(j.get<int64_t>()));
      if (j.is_boolean()) return Value(j.get<bool>() ? "true" : "false");
      return qv::Status::Error(where + ": a string is required");
    case WireType::Kind::kNumber:
      if (j.is_number_integer()) return Value(j.get<int64_t>());
      if (j.is_number()) return Value(j.get<double>());
      if (j.is_string()) {
        try {
          size_t used = 0;
          std::string s = j.get<std::string>();
          double d = std::stod(s, &used);
          // The whole text must be numeric: stod reads only two characters of "12ab", which is
          // refused. "42" becomes the integer 42 and "1e3" the float 1000. Text that stod or stoll
          // rejects, or a value out of range, throws and ends in the error below.
          if (used == s.size()) {
            if (s.find_first_of(".eE") == std::string::npos) return Value(std::stoll(s));
            return Value(d);
          }
        } catch (const std::exception&) {
        }
      }
      return qv::Status::Error(where + ": a number is required");
    case WireType::Kind::kBool:
      if (j.is_boolean()) return Value(j.get<bool>());
      if (j.is_string() && (j == "true" || j == "false")) return Value(j == "true");
      return qv::Status::Error(where + ": a bool is required");
    case WireType::Kind::kList:
    case WireType::Kind::kSet: {
      if (!j.is_array()) return qv::Status::Error(where + ": a list is required");
      Value::List out;
      for (size_t i = 0; i < j.size(); ++i) {
        auto e = Literal(j[i], *t.elem, resolve, where + "[" + std::to_string(i) + "]");
        if (!e.ok()) return e.status();
        out.push_back(*e);
      }
      return Value(out);
    }
    case WireType::Kind::kMap: {
      if (!j.is_object()) return qv::Status::Error(where + ": a map is required");
      Value::Map out;
      for (const auto& [k, e] : j.items()) {
        auto v = Literal(e, *t.elem, resolve, where + "[\"" + k + "\"]");
        if (!v.ok()) return v.status();
        out[k] = *v;
      }
      return Value(out);
    }
    case WireType::Kind::kObject: {
      if (!j.is_object()) return qv::Status::Error(where + ": an object is required");
      Value::Map out;
      for (const auto& [name, at] : t.attrs) {
        if (!j.contains(name)) {
          // Every attribute of the type gets an entry, so one that was not written is an explicit
          // null.
          out[name] = Value();
          continue;
        }
        auto v = Literal(j[name], *at, resolve, where + "." + name);
        if (!v.ok()) return v.status();
        out[name] = *v;
      }
      for (const auto& [k, unused] : j.items()) {
        if (!t.attrs.contains(k)) return qv::Status::Error(where + ": unsupported attribute " + k);
      }
      return Value(out);
    }
    // There is no type here to guide lists or objects, so only values whose JSON kind settles
    // their type are taken.
    case WireType::Kind::kDynamic:
      if (j.is_string()) return Value(j.get<std::string>());
      if (j.is_number_integer()) return Value(j.get<int64_t>());
      if (j.is_number()) return Value(j.get<double>());
      if (j.is_boolean()) return Value(j.get<bool>());
      return qv::Status::Error(where + ": only primitive dynamic values are supported");
  }
  return qv::Status::Error(where + ": unsupported type");
}

}  // namespace

// The result has one entry for each attribute and nested block in the schema, whether written or
// not. The check for unexpected arguments at the end depends on this.
qv::Result<Value> ConfigValue(const nlohmann::json& body, const tfplugin5::Schema::Block& block,
                              const RefResolver& resolve, const std::string& where) {
  if (!body.is_object()) return qv::Status::Error(where + ": a block body must be an object");
  Value::Map out;
  for (const auto& a : block.attributes()) {
    auto at = framework::ParseTypeJson(a.type());
    if (!at.ok()) return at.status().Wrap(where + "." + a.name());
    if (!body.contains(a.name())) {
      out[a.name()] = Value();
      continue;
    }
    // The value comes from the provider alone. The test is for presence, so even an explicit null
    // is refused.
    if (a.computed() && !a.optional() && !a.required()) {
      return qv::Status::Error(where + "." + a.name() + ": cannot set a computed attribute");
    }
    auto v = Literal(body[a.name()], **at, resolve, where + "." + a.name());
    if (!v.ok()) return v.status();
    out[a.name()] = *v;
  }
  for (const auto& b : block.block_types()) {
    const std::string name = b.type_name();
    std::string w = where + "." + name;
    // A missing block and an explicit null are treated alike from here on.
    nlohmann::json j = body.contains(name) ? body[name] : nlohmann::json();
    switch (b.nesting()) {
      case NB::SINGLE:
      case NB::GROUP: {
        // A single block may be written as {...} or [{...}]. A longer list stays an array and is
        // refused by the recursive call, which requires an object.
        if (j.is_array() && j.size() == 1) j = j[0];
        if (j.is_null() || (j.is_array() && j.empty())) {
          // An absent single block is null as a whole. An absent group is instead evaluated from
          // an empty object, so it exists with its attributes null.
          if (b.nesting() == NB::SINGLE) {
            out[name] = Value();
            break;
          }
          j = nlohmann::json::object();
        }
        auto v = ConfigValue(j, b.block(), resolve, w);
        if (!v.ok()) return v.status();
        out[name] = *v;
        break;
      }
      case NB::LIST:
      case NB::SET: {
        // One block may be written without the list around it: {...} is read as [{...}]. An absent
        // block becomes an empty list, not null.
        if (j.is_object()) j = nlohmann::json::array({j});
        if (j.is_null()) j = nlohmann::json::array();
        if (!j.is_array()) return qv::Status::Error(w + ": a block list is required");
        Value::List elems;
        for (size_t i = 0; i < j.size(); ++i) {
          auto v = ConfigValue(j[i], b.block(), resolve, w + "[" + std::to_string(i) + "]");
          if (!v.ok()) return v.status();
          elems.push_back(*v);
        }
        out[name] = Value(elems);
        break;
      }
      // Here the object's keys are the block labels, so a bare body cannot be told from a labelled
      // one and is not wrapped.
      case NB::MAP: {
        if (j.is_null()) j = nlohmann::json::object();
        if (!j.is_object()) return qv::Status::Error(w + ": blocks by label are required");
        Value::Map elems;
        for (const auto& [k, e] : j.items()) {
          auto v = ConfigValue(e, b.block(), resolve, w + "[\"" + k + "\"]");
          if (!v.ok()) return v.status();
          elems[k] = *v;
        }
        out[name] = Value(elems);
        break;
      }
      default:
        return qv::Status::Error(w + ": invalid nesting mode");
    }
  }
  for (const auto& [k, unused] : body.items()) {
    // Every schema name is in out by now, so a key that is missing there is unknown to the schema.
    if (!out.contains(k)) {
      return qv::Status::Error(where + ": an argument named \"" + k + "\" is not expected here");
    }
  }
  return Value(out);
}

// Lists and sets both become arrays, and objects and maps both become objects, so FromStateJson
// needs the wire type to restore the difference. One unknown value at any depth fails the whole
// conversion, because state can hold only settled values.
qv::Result<nlohmann::json> StateJson(const Value& v) {
  switch (v.kind()) {
    case Kind::kNull:
      return nlohmann::json();
    case Kind::kUnknown:
      return qv::Status::Error("an unknown value cannot be stored");
    case Kind::kBool:
      return nlohmann::json(v.AsBool());
    case Kind::kInt:
      return nlohmann::json(v.AsInt());
    case Kind::kFloat:
      return nlohmann::json(v.AsFloat());
    case Kind::kString:
      return nlohmann::json(v.AsString());
    case Kind::kList:
    case Kind::kSet: {
      nlohmann::json out = nlohmann::json::array();
      const auto items = v.kind() == Kind::kList ? v.AsList() : v.AsSet().List();
      for (const auto& e : items) {
        auto j = StateJson(e);
        if (!j.ok()) return j.status();
        out.push_back(*j);
      }
      return out;
    }
    case Kind::kMap: {
      nlohmann::json out = nlohmann::json::object();
      for (const auto& [k, e] : v.AsMap()) {
        auto j = StateJson(e);
        // Adds the key to the error on the way out of each level, so a deep failure shows its
        // path.
        if (!j.ok()) return j.status().Wrap(k);
        out[k] = *j;
      }
      return out;
    }
  }
  return nlohmann::json();
}

qv::Result<Value> FromStateJson(const nlohmann::json& j, const WireType& t) {
  return framework::DecodeJson(j.dump(), t);
}

nlohmann::json Canonical(const Value& v) {
  switch (v.kind()) {
    case Kind::kNull:
      return nlohmann::json();
    case Kind::kUnknown:
      // A marker object, so that an unknown value differs from null; two unknown values compare
      // equal.
      return nlohmann::json{{"$unknown", true}};
    case Kind::kBool:
      return v.AsBool();
    case Kind::kInt:
      // Set elements are compared by their text below, where an integer 1 would print as "1" and a
      // float as "1.0". As doubles both print "1.0".
      return static_cast<double>(v.AsInt());
    case Kind::kFloat:
      return v.AsFloat();
    case Kind::kString:
      return v.AsString();
    case Kind::kList: {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& e : v.AsList()) out.push_back(Canonical(e));
      return out;
    }
    case Kind::kSet: {
      // Sorting the elements by their text gives a set one fixed order, and dropping equal
      // neighbours removes duplicates: {2, 1, 1.0} becomes [1.0, 2.0].
      std::vector<std::string> texts;
      for (const auto& e : v.AsSet().List()) texts.push_back(Canonical(e).dump());
      std::sort(texts.begin(), texts.end());
      texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
      nlohmann::json out = nlohmann::json::array();
      for (const auto& s : texts) out.push_back(nlohmann::json::parse(s));
      // The wrapper keeps a set from comparing equal to a list with the same elements, and
      // JsonDifferences recognises sets by it.
      return nlohmann::json{{"$set", out}};
    }
    case Kind::kMap: {
      nlohmann::json out = nlohmann::json::object();
      for (const auto& [k, e] : v.AsMap()) out[k] = Canonical(e);
      return out;
    }
  }
  return nlohmann::json();
}

bool SameValue(const Value& a, const Value& b) { return Canonical(a) == Canonical(b); }

namespace {

// A canonical leaf as text; whole numbers without a fraction.
std::string LeafText(const nlohmann::json& j) {
  if (j.is_number_float()) {
    double d = j.get<double>();
    // The bound lies just below 2^63, about 9.22e18, so the cast to a 64-bit integer cannot
    // overflow. 3.0 prints as "3" and 2.5 keeps its fraction.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18)
      return std::to_string(static_cast<long long>(d));
  }
  return j.dump();
}

// Descends while both sides have the same shape and adds one line for each place where they part.
// {"n":{"x":1}} against {"n":{"x":2}} gives "n.x: 1 | 2"; a difference at the very top is named
// ".".
void JsonDifferences(const nlohmann::json& a, const nlohmann::json& b, const std::string& at,
                     std::vector<std::string>* out) {
  if (a == b) return;
  auto name = [&](const std::string& k) { return at.empty() ? k : at + "." + k; };
  // Sets are kept out of this branch and reported whole, since their elements have no lasting
  // position to name.
  if (a.is_object() && b.is_object() && !a.contains("$set") && !b.contains("$set")) {
    // A key that one side lacks is compared as null, so an absent entry and a null one give no
    // line.
    for (const auto& [k, v] : a.items())
      JsonDifferences(v, b.contains(k) ? b[k] : nlohmann::json(), name(k), out);
    for (const auto& [k, v] : b.items())
      if (!a.contains(k)) JsonDifferences(nlohmann::json(), v, name(k), out);
    return;
  }
  // Only arrays of equal length are compared by position; after an insertion every later index
  // would differ, so the two arrays are shown whole.
  if (a.is_array() && b.is_array() && a.size() == b.size()) {
    for (size_t i = 0; i < a.size(); ++i) JsonDifferences(a[i], b[i], name(std::to_string(i)), out);
    return;
  }
  out->push_back((at.empty() ? "." : at) + ": " + LeafText(a) + " | " + LeafText(b));
}

}  // namespace

std::vector<std::string> Differences(const Value& a, const Value& b) {
  std::vector<std::string> out;
  JsonDifferences(Canonical(a), Canonical(b), "", &out);
  return out;
}

std::string Display(const Value& v) {
  if (v.IsUnknown()) return "(known after apply)";
  if (v.IsNull()) return "null";
  // The state form prints integers as they are, while the canonical form would show 1 as 1.0. The
  // latter serves values that are unknown in part, which StateJson refuses.
  if (v.IsWhollyKnown()) {
    auto j = StateJson(v);
    if (j.ok()) return j->dump();
  }
  return Canonical(v).dump();
}

// A field that is absent, or has neither encoding filled, decodes to null. MessagePack is
// preferred when both are there.
qv::Result<Value> Decode(const tfplugin5::DynamicValue& dv, bool present, const WireType& t) {
  if (!present) return Value();
  if (!dv.msgpack().empty()) return framework::DecodeMsgpack(dv.msgpack(), t);
  if (!dv.json().empty()) return framework::DecodeJson(dv.json(), t);
  return Value();
}

// Only the MessagePack field is set, which is the one that Decode looks at first.
qv::Result<tfplugin5::DynamicValue> Encode(const Value& v, const WireType& t) {
  auto bytes = framework::EncodeMsgpack(v, t);
  if (!bytes.ok()) return bytes.status();
  tfplugin5::DynamicValue dv;
  dv.set_msgpack(*bytes);
  return dv;
}

}  // namespace tfdriver
