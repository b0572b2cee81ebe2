#include "framework/codec.h"

#define MSGPACK_NO_BOOST
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <msgpack.hpp>
#include <nlohmann/json.hpp>

#include "base/format.h"

namespace framework {

namespace {

constexpr int kMaxDepth = 64;

std::string PathText(const std::string& path) { return path.empty() ? "value" : path; }

std::string Join(const std::string& path, std::string_view name) {
  return path.empty() ? std::string(name) : path + "." + std::string(name);
}

std::string JoinIndex(const std::string& path, size_t i) { return path + "." + std::to_string(i); }

// The hash a decoded set files its elements under: the schema's (which leaves an
// element with an unknown identity without a code), else the plain one, under
// which any unknown leaves it without one, so such elements never collapse.
HashFunc SafeHash(HashFunc f) { return f ? std::move(f) : HashFunc(HashStringValue); }

// Parses a decimal number text: a whole number in range gives kInt, else kFloat.
std::optional<Value> ParseNumberText(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int64_t i = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), i);
  if (ec == std::errc() && p == s.data() + s.size()) return Value(static_cast<long long>(i));
  std::string copy(s);
  char* end = nullptr;
  double d = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return Value(d);
}

// Gives a number the kind the schema wants.
Result<Value> ShapeNumber(Value n, const WireType& t, const std::string& path) {
  if (t.number_as == ValueType::kInt && n.kind() == Value::Kind::kFloat) {
    double d = n.AsFloat();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18)
      return Value(static_cast<long long>(d));
    return qv::Errorf("%s: a whole number is required, got %s", PathText(path), n.DebugString());
  }
  if (t.number_as == ValueType::kFloat && n.kind() == Value::Kind::kInt) return Value(n.AsFloat());
  return n;
}

WireTypePtr Primitive(WireType::Kind k, ValueType number_as = ValueType::kInvalid) {
  auto t = std::make_shared<WireType>();
  t->kind = k;
  t->number_as = number_as;
  return t;
}

WireTypePtr PrimitiveOf(ValueType vt) {
  switch (vt) {
    case ValueType::kBool:
      return Primitive(WireType::Kind::kBool);
    case ValueType::kInt:
    case ValueType::kFloat:
      return Primitive(WireType::Kind::kNumber, vt);
    default:
      return Primitive(WireType::Kind::kString);
  }
}

// ---- msgpack decoding ----

bool IsText(const msgpack::object& o) {
  return o.type == msgpack::type::STR || o.type == msgpack::type::BIN;
}

std::string_view TextOf(const msgpack::object& o) {
  if (o.type == msgpack::type::BIN) return std::string_view(o.via.bin.ptr, o.via.bin.size);
  return std::string_view(o.via.str.ptr, o.via.str.size);
}

Result<Value> FromMsgpack(const msgpack::object& o, const WireType& t, const std::string& path,
                          int depth);

Result<Value> ObjectFromMsgpack(const msgpack::object& o, const WireType& t,
                                const std::string& path, int depth) {
  if (o.type != msgpack::type::MAP) return qv::Errorf("%s: an object is required", PathText(path));
  Value::Map m;
  for (uint32_t i = 0; i < o.via.map.size; ++i) {
    const auto& kv = o.via.map.ptr[i];
    if (!IsText(kv.key)) return qv::Errorf("%s: object keys must be strings", PathText(path));
    std::string name(TextOf(kv.key));
    auto it = t.attrs.find(name);
    if (it == t.attrs.end())
      return qv::Errorf("%s: unsupported attribute %q", PathText(path), name);
    QV_ASSIGN_OR_RETURN(Value v, FromMsgpack(kv.val, *it->second, Join(path, name), depth + 1));
    m[name] = std::move(v);
  }
  for (const auto& [name, at] : t.attrs) m.try_emplace(name, Value());
  return Value(std::move(m));
}

Result<Value> FromMsgpack(const msgpack::object& o, const WireType& t, const std::string& path,
                          int depth) {
  if (depth > kMaxDepth) return qv::Errorf("%s: nested too deeply", PathText(path));
  if (o.type == msgpack::type::NIL) return Value();
  if (o.type == msgpack::type::EXT) return Value::Unknown();
  switch (t.kind) {
    case WireType::Kind::kBool:
      if (o.type != msgpack::type::BOOLEAN)
        return qv::Errorf("%s: a bool is required", PathText(path));
      return Value(o.via.boolean);
    case WireType::Kind::kNumber: {
      Value n;
      switch (o.type) {
        case msgpack::type::POSITIVE_INTEGER:
          if (o.via.u64 > static_cast<uint64_t>(INT64_MAX))
            n = Value(static_cast<double>(o.via.u64));
          else
            n = Value(static_cast<long long>(o.via.u64));
          break;
        case msgpack::type::NEGATIVE_INTEGER:
          n = Value(static_cast<long long>(o.via.i64));
          break;
        case msgpack::type::FLOAT32:
        case msgpack::type::FLOAT64:
          n = Value(o.via.f64);
          break;
        case msgpack::type::STR:
        case msgpack::type::BIN: {
          auto p = ParseNumberText(TextOf(o));
          if (!p) return qv::Errorf("%s: a number is required", PathText(path));
          n = *p;
          break;
        }
        default:
          return qv::Errorf("%s: a number is required", PathText(path));
      }
      return ShapeNumber(std::move(n), t, path);
    }
    case WireType::Kind::kString:
      if (!IsText(o)) return qv::Errorf("%s: a string is required", PathText(path));
      return Value(std::string(TextOf(o)));
    case WireType::Kind::kList:
    case WireType::Kind::kSet: {
      if (o.type != msgpack::type::ARRAY)
        return qv::Errorf("%s: a %s is required", PathText(path),
                          t.kind == WireType::Kind::kList ? "list" : "set");
      std::vector<Value> items;
      for (uint32_t i = 0; i < o.via.array.size; ++i) {
        QV_ASSIGN_OR_RETURN(
            Value e, FromMsgpack(o.via.array.ptr[i], *t.elem, JoinIndex(path, i), depth + 1));
        items.push_back(std::move(e));
      }
      if (t.kind == WireType::Kind::kList) return Value(Value::List(std::move(items)));
      return Value(Set(SafeHash(t.hash), items));
    }
    case WireType::Kind::kMap: {
      if (o.type != msgpack::type::MAP) return qv::Errorf("%s: a map is required", PathText(path));
      Value::Map m;
      for (uint32_t i = 0; i < o.via.map.size; ++i) {
        const auto& kv = o.via.map.ptr[i];
        if (!IsText(kv.key)) return qv::Errorf("%s: map keys must be strings", PathText(path));
        std::string key(TextOf(kv.key));
        QV_ASSIGN_OR_RETURN(Value v, FromMsgpack(kv.val, *t.elem, Join(path, key), depth + 1));
        m[key] = std::move(v);
      }
      return Value(std::move(m));
    }
    case WireType::Kind::kObject:
      return ObjectFromMsgpack(o, t, path, depth);
    case WireType::Kind::kDynamic: {
      if (o.type != msgpack::type::ARRAY || o.via.array.size != 2)
        return qv::Errorf("%s: a dynamic value must be a [type, value] pair", PathText(path));
      const auto& ty = o.via.array.ptr[0];
      if (!IsText(ty))
        return qv::Errorf("%s: the type of a dynamic value must be text", PathText(path));
      QV_ASSIGN_OR_RETURN(WireTypePtr inner, ParseTypeJson(TextOf(ty)));
      return FromMsgpack(o.via.array.ptr[1], *inner, path, depth + 1);
    }
  }
  return Value();
}

// ---- msgpack encoding ----

using Packer = msgpack::packer<msgpack::sbuffer>;

WireTypePtr InferType(const Value& v);

Status ToMsgpack(Packer& pk, const Value& v, const WireType& t, const std::string& path);

// Up to 2^53 every whole number is a double and its own shortest text.
constexpr double kExactDoubleInt = 9007199254740992.0;

// The shortest decimal text that reads back as d, e.g. "0.1" or "1e+300".
std::string ShortestText(double d) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, res.ptr);
}

Status PackNumber(Packer& pk, const Value& v, const WireType& t, const std::string& path) {
  Value n = v;
  if (v.kind() == Value::Kind::kString) {
    auto p = ParseNumberText(v.AsString());
    if (!p) return qv::Errorf("%s: %q is not a number", PathText(path), v.AsString());
    n = *p;
  }
  if (n.kind() == Value::Kind::kInt) {
    if (t.number_as == ValueType::kFloat) {
      pk.pack_double(n.AsFloat());
    } else {
      pk.pack_int64(n.AsInt());
    }
    return Status::OK();
  }
  if (n.kind() == Value::Kind::kFloat) {
    double d = n.AsFloat();
    if (std::isnan(d))
      return qv::Errorf("%s: NaN is not a number Terraform accepts", PathText(path));
    if (t.number_as == ValueType::kInt && d == std::floor(d) && std::fabs(d) < 9.2e18) {
      pk.pack_int64(static_cast<int64_t>(d));
    } else if (std::isinf(d)) {
      pk.pack_double(d);
    } else if (d == std::floor(d) && std::fabs(d) <= kExactDoubleInt) {
      pk.pack_int64(static_cast<int64_t>(d));
    } else {
      // Terraform holds numbers as exact decimals: the binary double of 0.1 is not
      // the configured 0.1, but its shortest text converts back to exactly that.
      std::string text = ShortestText(d);
      pk.pack_str(static_cast<uint32_t>(text.size()));
      pk.pack_str_body(text.data(), static_cast<uint32_t>(text.size()));
    }
    return Status::OK();
  }
  return qv::Errorf("%s: a number is required, got %s", PathText(path), v.DebugString());
}

Status PackElements(Packer& pk, const std::vector<Value>& items, const WireType& t,
                    const std::string& path) {
  pk.pack_array(static_cast<uint32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i)
    QV_RETURN_IF_ERROR(ToMsgpack(pk, items[i], *t.elem, JoinIndex(path, i)));
  return Status::OK();
}

Status ToMsgpack(Packer& pk, const Value& v, const WireType& t, const std::string& path) {
  if (v.IsUnknown()) {
    pk.pack_ext(1, 0);
    const char zero = 0;
    pk.pack_ext_body(&zero, 1);
    return Status::OK();
  }
  if (v.IsNull()) {
    if (t.block && (t.kind == WireType::Kind::kList || t.kind == WireType::Kind::kSet)) {
      pk.pack_array(0);  // Terraform wants an empty block collection, never null
    } else {
      pk.pack_nil();
    }
    return Status::OK();
  }
  switch (t.kind) {
    case WireType::Kind::kBool:
      if (v.kind() == Value::Kind::kBool) {
        v.AsBool() ? pk.pack_true() : pk.pack_false();
        return Status::OK();
      }
      if (v.kind() == Value::Kind::kString && (v.AsString() == "true" || v.AsString() == "false")) {
        v.AsString() == "true" ? pk.pack_true() : pk.pack_false();
        return Status::OK();
      }
      return qv::Errorf("%s: a bool is required, got %s", PathText(path), v.DebugString());
    case WireType::Kind::kNumber:
      return PackNumber(pk, v, t, path);
    case WireType::Kind::kString: {
      std::string s;
      switch (v.kind()) {
        case Value::Kind::kString:
          s = v.AsString();
          break;
        case Value::Kind::kInt:
          s = std::to_string(v.AsInt());
          break;
        case Value::Kind::kFloat:
          s = qv::FormatFloat(v.AsFloat());
          break;
        case Value::Kind::kBool:
          s = v.AsBool() ? "true" : "false";
          break;
        default:
          return qv::Errorf("%s: a string is required, got %s", PathText(path), v.DebugString());
      }
      pk.pack_str(static_cast<uint32_t>(s.size()));
      pk.pack_str_body(s.data(), static_cast<uint32_t>(s.size()));
      return Status::OK();
    }
    case WireType::Kind::kList:
    case WireType::Kind::kSet:
      if (v.kind() == Value::Kind::kList) return PackElements(pk, v.AsList(), t, path);
      if (v.kind() == Value::Kind::kSet) return PackElements(pk, v.AsSet().List(), t, path);
      return qv::Errorf("%s: a %s is required, got %s", PathText(path),
                        t.kind == WireType::Kind::kList ? "list" : "set", v.DebugString());
    case WireType::Kind::kMap: {
      if (v.kind() != Value::Kind::kMap)
        return qv::Errorf("%s: a map is required, got %s", PathText(path), v.DebugString());
      pk.pack_map(static_cast<uint32_t>(v.AsMap().size()));
      for (const auto& [k, e] : v.AsMap()) {
        pk.pack_str(static_cast<uint32_t>(k.size()));
        pk.pack_str_body(k.data(), static_cast<uint32_t>(k.size()));
        QV_RETURN_IF_ERROR(ToMsgpack(pk, e, *t.elem, Join(path, k)));
      }
      return Status::OK();
    }
    case WireType::Kind::kObject: {
      if (v.kind() != Value::Kind::kMap)
        return qv::Errorf("%s: an object is required, got %s", PathText(path), v.DebugString());
      const auto& m = v.AsMap();
      for (const auto& [k, e] : m)
        if (!t.attrs.count(k)) return qv::Errorf("%s: unsupported attribute %q", PathText(path), k);
      // Every attribute is written, null where unset: Terraform counts them.
      pk.pack_map(static_cast<uint32_t>(t.attrs.size()));
      for (const auto& [k, at] : t.attrs) {
        pk.pack_str(static_cast<uint32_t>(k.size()));
        pk.pack_str_body(k.data(), static_cast<uint32_t>(k.size()));
        auto it = m.find(k);
        QV_RETURN_IF_ERROR(ToMsgpack(pk, it == m.end() ? Value() : it->second, *at, Join(path, k)));
      }
      return Status::OK();
    }
    case WireType::Kind::kDynamic: {
      WireTypePtr inner = InferType(v);
      std::string tj = inner->Json();
      pk.pack_array(2);
      pk.pack_bin(static_cast<uint32_t>(tj.size()));
      pk.pack_bin_body(tj.data(), static_cast<uint32_t>(tj.size()));
      return ToMsgpack(pk, v, *inner, path);
    }
  }
  return Status::OK();
}

WireTypePtr InferType(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kBool:
      return Primitive(WireType::Kind::kBool);
    case Value::Kind::kInt:
    case Value::Kind::kFloat:
      return Primitive(WireType::Kind::kNumber);
    case Value::Kind::kList:
    case Value::Kind::kSet: {
      auto t = std::make_shared<WireType>();
      t->kind = v.kind() == Value::Kind::kList ? WireType::Kind::kList : WireType::Kind::kSet;
      const auto items = v.kind() == Value::Kind::kList ? v.AsList() : v.AsSet().List();
      t->elem = items.empty() ? Primitive(WireType::Kind::kString) : InferType(items.front());
      return t;
    }
    case Value::Kind::kMap: {
      auto t = std::make_shared<WireType>();
      t->kind = WireType::Kind::kObject;
      for (const auto& [k, e] : v.AsMap()) t->attrs[k] = InferType(e);
      return t;
    }
    default:
      return Primitive(WireType::Kind::kString);
  }
}

// ---- JSON ----

using Json = nlohmann::json;

Result<Value> FromJson(const Json& j, const WireType& t, const std::string& path, bool drop,
                       int depth) {
  if (depth > kMaxDepth) return qv::Errorf("%s: nested too deeply", PathText(path));
  if (j.is_null()) return Value();
  switch (t.kind) {
    case WireType::Kind::kBool:
      if (j.is_boolean()) return Value(j.get<bool>());
      if (j.is_string() && (j.get<std::string>() == "true" || j.get<std::string>() == "false"))
        return Value(j.get<std::string>() == "true");
      return qv::Errorf("%s: a bool is required", PathText(path));
    case WireType::Kind::kNumber: {
      Value n;
      if (j.is_number_unsigned()) {
        uint64_t u = j.get<uint64_t>();
        n = u > static_cast<uint64_t>(INT64_MAX) ? Value(static_cast<double>(u))
                                                 : Value(static_cast<long long>(u));
      } else if (j.is_number_integer()) {
        n = Value(static_cast<long long>(j.get<int64_t>()));
      } else if (j.is_number_float()) {
        n = Value(j.get<double>());
      } else if (j.is_string()) {
        auto p = ParseNumberText(j.get<std::string>());
        if (!p) return qv::Errorf("%s: a number is required", PathText(path));
        n = *p;
      } else {
        return qv::Errorf("%s: a number is required", PathText(path));
      }
      return ShapeNumber(std::move(n), t, path);
    }
    case WireType::Kind::kString:
      if (j.is_string()) return Value(j.get<std::string>());
      if (j.is_boolean()) return Value(j.get<bool>() ? "true" : "false");
      if (j.is_number()) return Value(j.dump());
      return qv::Errorf("%s: a string is required", PathText(path));
    case WireType::Kind::kList:
    case WireType::Kind::kSet: {
      if (!j.is_array()) return qv::Errorf("%s: a list is required", PathText(path));
      std::vector<Value> items;
      for (size_t i = 0; i < j.size(); ++i) {
        QV_ASSIGN_OR_RETURN(Value e, FromJson(j[i], *t.elem, JoinIndex(path, i), drop, depth + 1));
        items.push_back(std::move(e));
      }
      if (t.kind == WireType::Kind::kList) return Value(Value::List(std::move(items)));
      return Value(Set(SafeHash(t.hash), items));
    }
    case WireType::Kind::kMap: {
      if (!j.is_object()) return qv::Errorf("%s: a map is required", PathText(path));
      Value::Map m;
      for (auto it = j.begin(); it != j.end(); ++it) {
        QV_ASSIGN_OR_RETURN(Value v,
                            FromJson(it.value(), *t.elem, Join(path, it.key()), drop, depth + 1));
        m[it.key()] = std::move(v);
      }
      return Value(std::move(m));
    }
    case WireType::Kind::kObject: {
      if (!j.is_object()) return qv::Errorf("%s: an object is required", PathText(path));
      Value::Map m;
      for (auto it = j.begin(); it != j.end(); ++it) {
        auto at = t.attrs.find(it.key());
        if (at == t.attrs.end()) {
          if (drop) continue;
          return qv::Errorf("%s: unsupported attribute %q", PathText(path), it.key());
        }
        QV_ASSIGN_OR_RETURN(
            Value v, FromJson(it.value(), *at->second, Join(path, it.key()), drop, depth + 1));
        m[it.key()] = std::move(v);
      }
      for (const auto& [name, at] : t.attrs) m.try_emplace(name, Value());
      return Value(std::move(m));
    }
    case WireType::Kind::kDynamic: {
      if (!j.is_object() || !j.contains("type") || !j.contains("value"))
        return qv::Errorf("%s: a dynamic value needs \"type\" and \"value\"", PathText(path));
      QV_ASSIGN_OR_RETURN(WireTypePtr inner, ParseTypeJson(j["type"].dump()));
      return FromJson(j["value"], *inner, path, drop, depth + 1);
    }
  }
  return Value();
}

Result<WireTypePtr> TypeFromJson(const Json& j, int depth) {
  if (depth > kMaxDepth) return Status::Error("type nested too deeply");
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    if (s == "string") return Primitive(WireType::Kind::kString);
    if (s == "number") return Primitive(WireType::Kind::kNumber);
    if (s == "bool") return Primitive(WireType::Kind::kBool);
    if (s == "dynamic") return Primitive(WireType::Kind::kDynamic);
    return qv::Errorf("unsupported type %q", s);
  }
  if (!j.is_array() || j.size() < 2 || !j[0].is_string())
    return qv::Errorf("invalid type %s", j.dump());
  std::string k = j[0].get<std::string>();
  auto t = std::make_shared<WireType>();
  if (k == "list" || k == "set" || k == "map") {
    t->kind = k == "list" ? WireType::Kind::kList
                          : (k == "set" ? WireType::Kind::kSet : WireType::Kind::kMap);
    QV_ASSIGN_OR_RETURN(t->elem, TypeFromJson(j[1], depth + 1));
    return WireTypePtr(t);
  }
  if (k == "object" && j[1].is_object()) {
    t->kind = WireType::Kind::kObject;
    for (auto it = j[1].begin(); it != j[1].end(); ++it) {
      QV_ASSIGN_OR_RETURN(t->attrs[it.key()], TypeFromJson(it.value(), depth + 1));
    }
    return WireTypePtr(t);
  }
  return qv::Errorf("unsupported type %s", j.dump());
}

Json TypeToJson(const WireType& t) {
  switch (t.kind) {
    case WireType::Kind::kBool:
      return "bool";
    case WireType::Kind::kNumber:
      return "number";
    case WireType::Kind::kString:
      return "string";
    case WireType::Kind::kDynamic:
      return "dynamic";
    case WireType::Kind::kList:
      return Json::array({"list", TypeToJson(*t.elem)});
    case WireType::Kind::kSet:
      return Json::array({"set", TypeToJson(*t.elem)});
    case WireType::Kind::kMap:
      return Json::array({"map", TypeToJson(*t.elem)});
    case WireType::Kind::kObject: {
      Json attrs = Json::object();
      for (const auto& [k, at] : t.attrs) attrs[k] = TypeToJson(*at);
      return Json::array({"object", attrs});
    }
  }
  return "dynamic";
}

}  // namespace

std::string WireType::Json() const { return TypeToJson(*this).dump(); }

HashFunc SetHashOf(const Schema& s) {
  auto r = s.ElemResource();
  HashFunc f = s.SetFn;
  if (!f) {
    if (r) {
      f = HashResource(r);
    } else if (auto e = s.ElemSchema()) {
      f = HashSchema(e);
    } else {
      f = HashStringValue;
    }
  }
  return UnknownAware(std::move(f), r);
}

WireTypePtr WireTypeOf(const Schema& s) {
  switch (s.Type) {
    case ValueType::kList:
    case ValueType::kSet: {
      auto t = std::make_shared<WireType>();
      t->kind = s.Type == ValueType::kList ? WireType::Kind::kList : WireType::Kind::kSet;
      if (auto r = s.ElemResource()) {
        t->elem = WireTypeOf(r->Schema);
        t->block = true;
      } else if (auto e = s.ElemSchema()) {
        t->elem = WireTypeOf(*e);
      } else {
        t->elem = Primitive(WireType::Kind::kString);
      }
      if (s.Type == ValueType::kSet) t->hash = SetHashOf(s);
      return t;
    }
    case ValueType::kMap: {
      auto t = std::make_shared<WireType>();
      t->kind = WireType::Kind::kMap;
      auto e = s.ElemSchema();
      t->elem = e ? WireTypeOf(*e) : Primitive(WireType::Kind::kString);
      return t;
    }
    default:
      return PrimitiveOf(s.Type);
  }
}

WireTypePtr WireTypeOf(const SchemaMap& block) {
  auto t = std::make_shared<WireType>();
  t->kind = WireType::Kind::kObject;
  for (const auto& [name, s] : block)
    if (s) t->attrs[name] = WireTypeOf(*s);
  return t;
}

Result<WireTypePtr> ParseTypeJson(std::string_view json) {
  Json j = Json::parse(json, nullptr, false);
  if (j.is_discarded()) return Status::Error("invalid type: not JSON");
  try {
    return TypeFromJson(j, 0);
  } catch (const std::exception& e) {
    return qv::Errorf("invalid type: %s", e.what());
  }
}

Result<Value> DecodeMsgpack(std::string_view bytes, const WireType& t) {
  if (bytes.empty()) return Value();
  try {
    std::size_t off = 0;
    // Every element takes at least a byte (a map pair two), so no count or length can exceed
    // the input; larger headers are refused before the parser allocates for them.
    const std::size_t n = bytes.size();
    msgpack::unpack_limit limit(n, n / 2, n, n, n, kMaxDepth + 2);
    msgpack::object_handle oh =
        msgpack::unpack(bytes.data(), bytes.size(), off, nullptr, nullptr, limit);
    if (off != bytes.size()) return Status::Error("malformed msgpack: extra bytes after the value");
    return FromMsgpack(oh.get(), t, "", 0);
  } catch (const std::exception& e) {
    return qv::Errorf("malformed msgpack: %s", e.what());
  }
}

Result<std::string> EncodeMsgpack(const Value& v, const WireType& t) {
  msgpack::sbuffer buf;
  Packer pk(&buf);
  QV_RETURN_IF_ERROR(ToMsgpack(pk, v, t, ""));
  return std::string(buf.data(), buf.size());
}

Result<Value> DecodeJson(std::string_view text, const WireType& t, bool drop_unknown_attributes) {
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return Status::Error("malformed JSON");
  try {
    return FromJson(j, t, "", drop_unknown_attributes, 0);
  } catch (const std::exception& e) {
    return qv::Errorf("malformed JSON: %s", e.what());
  }
}

}  // namespace framework
