#include "framework/codec.h"

#define MSGPACK_NO_BOOST
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <msgpack.hpp>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "framework/value_conversion.h"

namespace framework {

namespace {

// One limit for msgpack values, JSON values and JSON types. The outermost value has depth 0, so
// depth 64 is still accepted and 65 is refused. Without it the recursion of FromJson and
// TypeFromJson would go as deep as the input asks.
constexpr int kMaxDepth = 64;

// The outermost value has an empty path, so its messages read "value: ..." instead of starting
// with a bare colon.
std::string PathText(const std::string& path) { return path.empty() ? "value" : path; }

// Join("rules.1", "port") gives "rules.1.port"; under an empty path the name stands alone, with no
// leading dot.
std::string Join(const std::string& path, std::string_view name) {
  return path.empty() ? std::string(name) : path + "." + std::string(name);
}

std::string JoinIndex(const std::string& path, size_t i) { return path + "." + std::to_string(i); }

// Where a value stands while it is encoded or read from JSON, put into words
// only when there is something to report: no text is made per attribute.
class Where {
 public:
  Where() = default;
  Where(const Where* parent, std::string_view name) : parent_(parent), name_(name) {}
  Where(const Where* parent, size_t index) : parent_(parent), index_(index), indexed_(true) {}

  std::string Text() const {
    if (parent_ == nullptr) return "";
    std::string up = parent_->Text();
    return indexed_ ? JoinIndex(up, index_) : Join(up, name_);
  }

 private:
  const Where* parent_ = nullptr;
  std::string_view name_;
  size_t index_ = 0;
  bool indexed_ = false;
};

std::string PathText(const Where& w) { return PathText(w.Text()); }

// The hash a decoded set files its elements under: the schema's (which leaves an
// element with an unknown identity without a code), else the plain one, under
// which any unknown leaves it without one, so such elements never collapse.
HashFunc SafeHash(HashFunc f) { return f ? std::move(f) : HashFunc(HashStringValue); }

// Parses a decimal number text: a whole number in range gives kInt, else kFloat.
std::optional<Value> ParseNumberText(std::string_view s) {
  // The whole text has to be a number: "12" gives the integer 12, while "12x" gives nullopt
  // because neither parser reaches its end.
  if (s.empty()) return std::nullopt;
  int64_t i = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), i);
  // A partial match or an overflow falls through to the double: for "1e3" from_chars stops after
  // the 1, so the result is 1000.0, and a whole number beyond int64 becomes the nearest double.
  if (ec == std::errc() && p == s.data() + s.size()) return Value(static_cast<long long>(i));
  // strtod needs a terminating NUL, which a string_view does not promise, hence the copy.
  std::string copy(s);
  char* end = nullptr;
  double d = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return Value(d);
}

// Gives a number the kind the schema wants.
Result<Value> ShapeNumber(Value n, const WireType& t, const std::string& path) {
  // A type whose number_as is neither kInt nor kFloat, such as one parsed from JSON, passes the
  // number through unchanged.
  if (t.number_as == ValueType::kInt && n.kind() == Value::Kind::kFloat) {
    double d = n.AsFloat();
    // For an integer type 3.0 becomes 3 while 3.5, infinity and NaN are refused. The bound lies
    // just under 2^63 (about 9.223e18), so the cast cannot overflow int64.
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

// Only scalar types belong here; lists, sets and maps are handled by WireTypeOf before it falls
// back to this. Any type not named is carried as a string.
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

// A container being built from a reader's events, by the msgpack reader and
// the JSON one alike: its type, the key of the value being read, what it
// holds so far.
struct ContainerFrame {
  const WireType* type;
  std::string key;                 // map and object: the key of the value being read
  const WireType* attr = nullptr;  // object: the type of the attribute `key` names
  // object: the attribute after the last one read, the likely next key
  std::map<std::string, WireTypePtr, std::less<>>::const_iterator next_attr = type->attrs.begin();
  std::vector<Value> items;  // list and set
  Value::Map map;            // map and object

  // Takes the key of the next value; false when an object has no attribute of that name.
  bool TakeKey(std::string_view k) {
    key.assign(k);
    if (type->kind != WireType::Kind::kObject) return true;
    // Terraform sends the attributes in order, and a stored state lists them
    // so: the next one is tried first.
    auto it =
        next_attr != type->attrs.end() && next_attr->first == k ? next_attr : type->attrs.find(k);
    if (it == type->attrs.end()) return false;
    attr = it->second.get();
    next_attr = std::next(it);
    return true;
  }
  // A member read: under its key in a map or object (found in one step when
  // the keys come in order; a repeated key keeps the last), else at the end.
  void Add(Value&& v) {
    if (type->kind == WireType::Kind::kMap || type->kind == WireType::Kind::kObject) {
      map.insert_or_assign(map.end(), std::move(key), std::move(v));  // the next key is read afresh
    } else {
      items.push_back(std::move(v));
    }
  }
  // The finished list, set, map or object.
  Value Close() {
    switch (type->kind) {
      case WireType::Kind::kList:
        return Value(Value::List(std::move(items)));
      case WireType::Kind::kSet:
        return Value(Set(SafeHash(type->hash), std::move(items)));
      default:
        // Every key read is an attribute, once: all are there when the counts match.
        if (type->kind == WireType::Kind::kObject && map.size() != type->attrs.size()) {
          for (const auto& [name, at] : type->attrs) map.try_emplace(name, Value());
        }
        return Value(std::move(map));
    }
  }
};

// Builds the value straight from the parser's events, each one checked against
// the type expected where it stands: no intermediate tree is made. Paths for
// messages are put together only when there is something to report.
class ValueBuilder {
 public:
  ValueBuilder(const WireType& t, size_t input_size) : root_(&t), size_(input_size) {
    stack_.reserve(8);  // deeper nesting is rare: frames are seldom moved
  }

  const Status& status() const { return status_; }
  // Moves the result out, so call it once, and only after the parse has finished with an OK
  // status.
  Value Take() { return std::move(result_); }

  // Null fits every type, so only the position is checked, not the kind.
  bool visit_nil() { return Scalar(Value()); }
  // Every extension value is read as unknown, whatever its type code or payload, and like null it
  // is accepted under any type.
  bool visit_ext(const char*, uint32_t) { return Scalar(Value::Unknown()); }
  bool visit_boolean(bool b) {
    if (!Begin()) return false;
    if (next_.type->kind != WireType::Kind::kBool) return Mismatch();
    return Put(Value(b));
  }
  bool visit_positive_integer(uint64_t u) {
    // Integers above INT64_MAX do not fit the integer kind and become doubles. An integer schema
    // then refuses them: 2^63 as a double is about 9.223e18, over the 9.2e18 bound of ShapeNumber.
    if (u > static_cast<uint64_t>(INT64_MAX)) return Number(Value(static_cast<double>(u)));
    return Number(Value(static_cast<long long>(u)));
  }
  bool visit_negative_integer(int64_t i) { return Number(Value(static_cast<long long>(i))); }
  bool visit_float32(float f) { return Number(Value(static_cast<double>(f))); }
  bool visit_float64(double d) { return Number(Value(d)); }
  bool visit_str(const char* p, uint32_t n) { return Text(std::string_view(p, n)); }
  bool visit_bin(const char* p, uint32_t n) { return Text(std::string_view(p, n)); }

  bool start_array(uint32_t n) {
    if (!Begin()) return false;
    // Every element takes at least a byte: a larger count is refused before
    // anything that size is made.
    if (n > size_) return Fail("malformed msgpack: array size overflow");
    const WireType& t = *next_.type;
    if (t.kind == WireType::Kind::kDynamic) {
      if (n != 2) return Fail(At("a dynamic value must be a [type, value] pair"));
    } else if (t.kind != WireType::Kind::kList && t.kind != WireType::Kind::kSet) {
      return Mismatch();
    }
    Push(t);
    return true;
  }
  bool start_array_item() { return true; }
  bool end_array_item() {
    ++stack_.back().index;
    return true;
  }
  bool end_array() {
    Frame& f = stack_.back();
    Value v = f.type->kind == WireType::Kind::kDynamic ? std::move(f.items.back()) : f.Close();
    stack_.pop_back();
    return Put(std::move(v));
  }

  bool start_map(uint32_t n) {
    if (!Begin()) return false;
    if (n > size_ / 2) return Fail("malformed msgpack: map size overflow");
    const WireType& t = *next_.type;
    if (t.kind != WireType::Kind::kMap && t.kind != WireType::Kind::kObject) return Mismatch();
    Push(t);
    return true;
  }
  bool start_map_key() {
    stack_.back().in_key = true;
    return true;
  }
  bool end_map_key() {
    stack_.back().in_key = false;
    return true;
  }
  bool start_map_value() { return true; }
  bool end_map_value() { return true; }
  bool end_map() {
    Value v = stack_.back().Close();
    stack_.pop_back();
    return Put(std::move(v));
  }

  // The parser's own errors go through Fail as well, so they do not displace a reason recorded
  // earlier.
  void parse_error(size_t, size_t) { Fail("malformed msgpack: parse error"); }
  void insufficient_bytes(size_t, size_t) { Fail("malformed msgpack: insufficient bytes"); }
  // Text is copied into keys and values, so nothing built here points into the input buffer.
  bool referenced() const { return false; }
  void set_referenced(bool) {}

 private:
  // A container being read, and how its parent reached it.
  struct Frame : ContainerFrame {
    uint32_t index = 0;   // list, set and dynamic pair: the element being read
    bool in_key = false;  // map and object: reading a key
    WireTypePtr inner;    // dynamic pair: the type its value has
  };
  // Where the next value goes: its type and nesting depth.
  struct Next {
    const WireType* type = nullptr;
    int depth = 0;
  };

  bool Fail(std::string message) {
    // The first failure wins, and the false result tells the parser to stop.
    if (status_.ok()) status_ = Status::Error(std::move(message));
    return false;
  }
  // The path through the first `frames` containers being read: with all of
  // them, the path of the value being read; without the last, that
  // container's own path. A dynamic pair's value has its pair's path.
  std::string PathOf(size_t frames) const {
    // With an object at key "rules", a list at index 1 and an object at key "port" open, all three
    // frames give "rules.1.port" and the first two give "rules.1".
    std::string path;
    for (size_t i = 0; i < frames; ++i) {
      const Frame& f = stack_[i];
      if (f.type->kind == WireType::Kind::kMap || f.type->kind == WireType::Kind::kObject) {
        path = Join(path, f.key);
      } else if (f.type->kind != WireType::Kind::kDynamic) {
        path = JoinIndex(path, f.index);
      }
    }
    return path;
  }
  bool Failed(const Status& st) { return Fail(st.message()); }
  std::string At(std::string_view what) const {
    return qv::Sprintf("%s: %s", PathText(PathOf(stack_.size())), what);
  }
  std::string ContainerAt(std::string_view what) const {
    // Used while a key is being read: the top frame's key is then not that of a finished entry, so
    // the message names the container instead.
    return qv::Sprintf("%s: %s", PathText(PathOf(stack_.size() - 1)), what);
  }

  // Finds where the next value goes; false (with the reason) when it cannot be
  // a value there: a key that is not text, a dynamic pair's type, too deep.
  bool Begin() {
    if (stack_.empty()) {
      next_ = {root_, 0};
    } else {
      Frame& f = stack_.back();
      const int depth = static_cast<int>(stack_.size());
      switch (f.type->kind) {
        case WireType::Kind::kMap:
        case WireType::Kind::kObject:
          if (f.in_key) {
            return Fail(ContainerAt(f.type->kind == WireType::Kind::kMap
                                        ? "map keys must be strings"
                                        : "object keys must be strings"));
          }
          next_ = {f.type->kind == WireType::Kind::kMap ? f.type->elem.get() : f.attr, depth};
          break;
        case WireType::Kind::kDynamic:
          if (f.index == 0) return Fail(At("the type of a dynamic value must be text"));
          next_ = {f.inner.get(), depth};
          break;
        default:
          next_ = {f.type->elem.get(), depth};
          break;
      }
    }
    if (next_.depth > kMaxDepth) return Fail(At("nested too deeply"));
    return true;
  }
  // The value does not fit the type expected where it stands.
  bool Mismatch() {
    static const std::pair<WireType::Kind, const char*> kRequired[] = {
        {WireType::Kind::kBool, "a bool is required"},
        {WireType::Kind::kNumber, "a number is required"},
        {WireType::Kind::kString, "a string is required"},
        {WireType::Kind::kList, "a list is required"},
        {WireType::Kind::kSet, "a set is required"},
        {WireType::Kind::kMap, "a map is required"},
        {WireType::Kind::kObject, "an object is required"},
        {WireType::Kind::kDynamic, "a dynamic value must be a [type, value] pair"},
    };
    for (const auto& [kind, text] : kRequired) {
      if (kind == next_.type->kind) return Fail(At(text));
    }
    return Fail(At("unexpected value"));
  }
  bool Scalar(Value&& v) {
    if (!Begin()) return false;
    return Put(std::move(v));
  }
  bool Number(Value n) {
    if (!Begin()) return false;
    if (next_.type->kind != WireType::Kind::kNumber) return Mismatch();
    return PutNumber(std::move(n));
  }
  // A number shaped as its type holds it (whole for integers).
  bool PutNumber(Value n) {
    Result<Value> shaped = ShapeNumber(n, *next_.type, "");
    if (!shaped.ok()) return Failed(ShapeNumber(n, *next_.type, PathOf(stack_.size())).status());
    return Put(std::move(shaped).value());
  }
  bool Text(std::string_view text) {
    if (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.in_key) {
        if (!f.TakeKey(text)) {
          return Fail(ContainerAt(qv::Sprintf("unsupported attribute %q", f.key)));
        }
        return true;
      }
      if (f.type->kind == WireType::Kind::kDynamic && f.index == 0) {
        Result<WireTypePtr> inner = ParseTypeJson(text);
        if (!inner.ok()) return Failed(inner.status());
        f.inner = std::move(inner).value();
        return true;
      }
    }
    if (!Begin()) return false;
    switch (next_.type->kind) {
      case WireType::Kind::kString:
        return Put(Value(std::string(text)));
      case WireType::Kind::kNumber: {
        std::optional<Value> n = ParseNumberText(text);
        if (!n) return Fail(At("a number is required"));
        return PutNumber(std::move(*n));
      }
      default:
        return Mismatch();
    }
  }
  bool Put(Value&& v) {
    if (stack_.empty()) {
      result_ = std::move(v);
      return true;
    }
    stack_.back().Add(std::move(v));
    return true;
  }
  void Push(const WireType& t) { stack_.push_back(Frame{{&t}}); }

  const WireType* root_;
  size_t size_;
  std::vector<Frame> stack_;
  Next next_;
  Value result_;
  Status status_;
};

// ---- msgpack encoding ----

// The encoding is written straight into the text handed on: no buffer of its
// own to allocate, fill and copy out.
struct TextBuffer {
  std::string text;
  void write(const char* p, size_t n) { text.append(p, n); }
};
using Packer = msgpack::packer<TextBuffer>;

WireTypePtr InferType(const Value& v);

Status ToMsgpack(Packer& pk, const Value& v, const WireType& t, const Where& path);

// The decimal text of a number as Terraform writes it in its state (digits,
// no exponent), e.g. "0.1" or "100000000000000000000": the shortest digits
// that read back as d, which are also the exact decimal a configured value
// like 0.1 or 1e300 stands for, written out in full.
std::string DecimalText(double d) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));  // e.g. "-1.25e+02"
  size_t e = sci.find('e');
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  std::string out;
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c == '-')
      out.push_back(c);
    else if (c != '.')
      digits.push_back(c);
  }
  // The value is 0.digits times 10^(exp + 1).
  int point = exp + 1;
  if (point <= 0) {
    out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point)) + "." +
           digits.substr(static_cast<size_t>(point));
  }
  return out;
}

// Every finite number travels as its decimal text, the one form Terraform
// reads into the same value as the same number read from its state's JSON:
// from a msgpack integer or float it builds the value at another precision,
// and Terraform 1.x finds a refreshed object changed when its value is not
// identical in memory to the stored one (plan -refresh-only then exits 2).
Status PackNumber(Packer& pk, const Value& v, const Where& path) {
  Value n = v;
  if (v.kind() == Value::Kind::kString) {
    auto p = ParseNumberText(v.AsString());
    if (!p) return qv::Errorf("%s: %q is not a number", PathText(path), v.AsString());
    n = *p;
  }
  std::string text;
  if (n.kind() == Value::Kind::kInt) {
    text = std::to_string(n.AsInt());
  } else if (n.kind() == Value::Kind::kFloat) {
    double d = n.AsFloat();
    if (std::isnan(d))
      return qv::Errorf("%s: NaN is not a number Terraform accepts", PathText(path));
    if (std::isinf(d)) {
      pk.pack_double(d);  // no decimal text holds it
      return Status::OK();
    }
    text = DecimalText(d);
  } else {
    return qv::Errorf("%s: a number is required, got %s", PathText(path), v.DebugString());
  }
  pk.pack_str(static_cast<uint32_t>(text.size()));
  pk.pack_str_body(text.data(), static_cast<uint32_t>(text.size()));
  return Status::OK();
}

Status PackElements(Packer& pk, const std::vector<Value>& items, const WireType& t,
                    const Where& path) {
  pk.pack_array(static_cast<uint32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i)
    QV_RETURN_IF_ERROR(ToMsgpack(pk, items[i], *t.elem, Where(&path, i)));
  return Status::OK();
}

Status ToMsgpack(Packer& pk, const Value& v, const WireType& t, const Where& path) {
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
      return PackNumber(pk, v, path);
    case WireType::Kind::kString: {
      if (v.kind() == Value::Kind::kString) {
        const std::string& text = v.AsString();
        pk.pack_str(static_cast<uint32_t>(text.size()));
        pk.pack_str_body(text.data(), static_cast<uint32_t>(text.size()));
        return Status::OK();
      }
      std::string s;
      switch (v.kind()) {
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
        QV_RETURN_IF_ERROR(ToMsgpack(pk, e, *t.elem, Where(&path, k)));
      }
      return Status::OK();
    }
    case WireType::Kind::kObject: {
      if (v.kind() != Value::Kind::kMap)
        return qv::Errorf("%s: an object is required, got %s", PathText(path), v.DebugString());
      static const Value kUnset;
      const auto& m = v.AsMap();
      // Both are in name order: one walk each matches the members to the attributes.
      auto at = t.attrs.begin();
      for (const auto& [k, e] : m) {
        while (at != t.attrs.end() && at->first < k) ++at;
        if (at == t.attrs.end() || at->first != k)
          return qv::Errorf("%s: unsupported attribute %q", PathText(path), k);
      }
      // Every attribute is written, null where unset: Terraform counts them.
      pk.pack_map(static_cast<uint32_t>(t.attrs.size()));
      auto it = m.begin();
      for (const auto& [k, type] : t.attrs) {
        pk.pack_str(static_cast<uint32_t>(k.size()));
        pk.pack_str_body(k.data(), static_cast<uint32_t>(k.size()));
        const Value* e = &kUnset;
        if (it != m.end() && it->first == k) e = &(it++)->second;
        QV_RETURN_IF_ERROR(ToMsgpack(pk, *e, *type, Where(&path, k)));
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
      // The first element decides for the whole collection: ["a", 1] is taken as a list of strings
      // and the 1 is later written as "1", whereas [1, "a"] is a list of numbers and fails at "a".
      // An empty collection counts as strings.
      t->elem = items.empty() ? Primitive(WireType::Kind::kString) : InferType(items.front());
      return t;
    }
    case Value::Kind::kMap: {
      auto t = std::make_shared<WireType>();
      t->kind = WireType::Kind::kObject;
      // A map is described as an object, so its entries may have different types: {"a": 1, "b":
      // true} gives a number and a bool attribute.
      for (const auto& [k, e] : v.AsMap()) t->attrs[k] = InferType(e);
      return t;
    }
    default:
      // Null and unknown reveal no type. String serves as a placeholder, since both are written
      // without regard to it.
      return Primitive(WireType::Kind::kString);
  }
}

// ---- JSON ----

using Json = nlohmann::json;

Result<Value> FromJson(const Json& j, const WireType& t, const Where& path, bool drop, int depth) {
  if (depth > kMaxDepth) return qv::Errorf("%s: nested too deeply", PathText(path));
  if (j.is_null()) return Value();
  switch (t.kind) {
    case WireType::Kind::kBool:
      if (j.is_boolean()) return Value(j.get<bool>());
      if (j.is_string()) {
        const std::string& text = j.get_ref<const std::string&>();
        if (text == "true" || text == "false") return Value(text == "true");
      }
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
        auto p = ParseNumberText(j.get_ref<const std::string&>());
        if (!p) return qv::Errorf("%s: a number is required", PathText(path));
        n = *p;
      } else {
        return qv::Errorf("%s: a number is required", PathText(path));
      }
      Result<Value> shaped = ShapeNumber(n, t, "");
      if (!shaped.ok()) return ShapeNumber(std::move(n), t, path.Text());
      return shaped;
    }
    case WireType::Kind::kString:
      if (j.is_string()) return Value(j.get_ref<const std::string&>());
      if (j.is_boolean()) return Value(j.get<bool>() ? "true" : "false");
      if (j.is_number()) return Value(j.dump());
      return qv::Errorf("%s: a string is required", PathText(path));
    case WireType::Kind::kList:
    case WireType::Kind::kSet: {
      if (!j.is_array()) return qv::Errorf("%s: a list is required", PathText(path));
      std::vector<Value> items;
      for (size_t i = 0; i < j.size(); ++i) {
        QV_ASSIGN_OR_RETURN(Value e, FromJson(j[i], *t.elem, Where(&path, i), drop, depth + 1));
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
                            FromJson(it.value(), *t.elem, Where(&path, it.key()), drop, depth + 1));
        m.emplace_hint(m.end(), it.key(), std::move(v));  // the JSON object's keys are sorted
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
            Value v, FromJson(it.value(), *at->second, Where(&path, it.key()), drop, depth + 1));
        m.emplace_hint(m.end(), it.key(), std::move(v));  // the JSON object's keys are sorted
      }
      if (m.size() != t.attrs.size()) {
        for (const auto& [name, at] : t.attrs) m.try_emplace(name, Value());
      }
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
  // Compound types are arrays headed by their kind, such as ["list", "string"]. Entries after the
  // second are not looked at.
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
  // Here the second entry maps attribute names to types, as in ["object", {"a": "number"}].
  if (k == "object" && j[1].is_object()) {
    t->kind = WireType::Kind::kObject;
    for (auto it = j[1].begin(); it != j[1].end(); ++it) {
      QV_ASSIGN_OR_RETURN(t->attrs[it.key()], TypeFromJson(it.value(), depth + 1));
    }
    return WireTypePtr(t);
  }
  return qv::Errorf("unsupported type %s", j.dump());
}

// The inverse of TypeFromJson for the shape of a type: a list of numbers gives ["list", "number"].
// The set hash, the block flag and number_as have no place in this form and are left out.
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
  // The schema's own function comes first, then a hash derived from the element's resource or
  // schema, and last the plain one.
  if (!f) {
    if (r) {
      f = HashResource(r);
    } else if (auto e = s.ElemSchema()) {
      f = HashSchema(e);
    } else {
      f = HashStringValue;
    }
  } else if (r) {
    // A block's own hash sees the element as the legacy SDK's readers give it,
    // unset attributes at their zero value: null and zero are one identity, so
    // an element keeps its code whichever form the plan, the state or a read
    // holds. What the hash changes of the attributes set (a nested list
    // sorted) is kept; the unset ones stay null.
    f = [f = std::move(f), r](Value& v) -> HashCode {
      // An element that is not a map has no attributes to fill in, so it goes straight to the
      // function.
      if (v.kind() != Value::Kind::kMap) return f(v);
      // Both maps are ordered by name: one walk finds the unset attributes.
      std::vector<const std::pair<const std::string, std::shared_ptr<Schema>>*> unset;
      auto e = v.AsMap().begin();
      const auto end = v.AsMap().end();
      for (const auto& attr : r->Schema) {
        while (e != end && e->first < attr.first) ++e;
        // An attribute stored as null counts as unset just like a missing one. With attributes a,
        // b and c and the element {a: 1, c: null}, unset ends up holding b and c.
        bool present = e != end && e->first == attr.first && !e->second.IsNull();
        if (attr.second && !present) unset.push_back(&attr);
      }
      // Nothing to fill in, so the function works on the element itself and its changes need no
      // copying back.
      if (unset.empty()) return f(v);
      // The function may modify its argument, so it gets a filled copy; given v itself, the zero
      // values would stay behind in the element.
      Value filled = v;
      Value::Map& m = filled.MutableMap();
      for (const auto* attr : unset) m[attr->first] = ZeroValue(*attr->second);
      HashCode code = f(filled);
      bool changed = false;
      for (const auto& [name, x] : v.AsMap()) {
        auto it = filled.AsMap().find(name);
        // Looks only at attributes that were set in v, so the zero values filled in above do not
        // count as a change.
        changed = changed || (!x.IsNull() && it != filled.AsMap().end() && !(it->second == x));
      }
      if (!changed) return code;
      for (auto& [name, x] : v.MutableMap()) {
        auto it = filled.AsMap().find(name);
        // Copies back what the function altered in the set attributes. One that it removed from
        // the copy keeps its old value in v, and null ones remain null.
        if (!x.IsNull() && it != filled.AsMap().end()) x = it->second;
      }
      return code;
    };
  }
  // Applied to each of the functions chosen above, so that elements with unknown parts are handled
  // alike whichever hash is in use.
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
        // Marks a collection of nested blocks, which makes the encoder write null as an empty
        // array.
        t->block = true;
      } else if (auto e = s.ElemSchema()) {
        t->elem = WireTypeOf(*e);
      } else {
        t->elem = Primitive(WireType::Kind::kString);
      }
      // Only sets need a hash; decoding files their elements under it.
      if (s.Type == ValueType::kSet) t->hash = SetHashOf(s);
      return t;
    }
    case ValueType::kMap: {
      auto t = std::make_shared<WireType>();
      t->kind = WireType::Kind::kMap;
      auto e = s.ElemSchema();
      // A map without an element schema holds strings.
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
  // A name with no schema behind it gets no attribute, so encoding a value that has it fails as
  // unsupported.
  for (const auto& [name, s] : block)
    if (s) t->attrs[name] = WireTypeOf(*s);
  return t;
}

Result<WireTypePtr> ParseTypeJson(std::string_view json) {
  // The false argument turns off exceptions for the parse itself, and bad text shows up as a
  // discarded value. The later accesses to the JSON can still throw, hence the try block.
  Json j = Json::parse(json, nullptr, false);
  if (j.is_discarded()) return Status::Error("invalid type: not JSON");
  try {
    return TypeFromJson(j, 0);
  } catch (const std::exception& e) {
    return qv::Errorf("invalid type: %s", e.what());
  }
}

Result<Value> DecodeMsgpack(std::string_view bytes, const WireType& t) {
  // No bytes at all means null, not malformed input.
  if (bytes.empty()) return Value();
  try {
    ValueBuilder builder(t, bytes.size());
    std::size_t off = 0;
    bool done = msgpack::v2::parse(bytes.data(), bytes.size(), off, builder);
    // Asked first: when the builder stopped the parse, its message says where and why, while done
    // alone would give only a general parse error.
    if (!builder.status().ok()) return builder.status();
    if (!done) return Status::Error("malformed msgpack: parse error");
    // Exactly one value is allowed. For the bytes c0 c0 the first nil is read, off is 1 of 2, and
    // the input is refused.
    if (off != bytes.size()) return Status::Error("malformed msgpack: extra bytes after the value");
    return builder.Take();
  } catch (const std::exception& e) {
    return qv::Errorf("malformed msgpack: %s", e.what());
  }
}

Result<std::string> EncodeMsgpack(const Value& v, const WireType& t) {
  TextBuffer buf;
  Packer pk(&buf);
  QV_RETURN_IF_ERROR(ToMsgpack(pk, v, t, Where()));
  return std::move(buf.text);
}

namespace {

// The common case of a stored state read in one pass, no document built: each
// value has the kind its type wants. Anything else (a conversion, an attribute
// the type lacks, a dynamic value, a malformed text) gives up, and the
// document path reads it with its conversions and messages.
class JsonBuilder {
 public:
  explicit JsonBuilder(const WireType& t) : root_(&t) { stack_.reserve(8); }
  Value Take() { return std::move(result_); }

  bool null() { return Next() != nullptr && Put(Value()); }
  bool boolean(bool b) { return Is(WireType::Kind::kBool) && Put(Value(b)); }
  bool number_integer(int64_t i) { return Number(Value(static_cast<long long>(i))); }
  bool number_unsigned(uint64_t u) {
    if (u > static_cast<uint64_t>(INT64_MAX)) return Number(Value(static_cast<double>(u)));
    return Number(Value(static_cast<long long>(u)));
  }
  bool number_float(double d, const std::string&) { return Number(Value(d)); }
  bool string(std::string& text) {
    return Is(WireType::Kind::kString) && Put(Value(std::move(text)));
  }
  bool binary(std::vector<std::uint8_t>&) { return false; }
  bool start_array(std::size_t) {
    const WireType* t = Next();
    if (t == nullptr || (t->kind != WireType::Kind::kList && t->kind != WireType::Kind::kSet))
      return false;
    return Push(t);
  }
  bool end_array() { return Close(); }
  bool start_object(std::size_t) {
    const WireType* t = Next();
    if (t == nullptr || (t->kind != WireType::Kind::kMap && t->kind != WireType::Kind::kObject))
      return false;
    return Push(t);
  }
  bool key(std::string& name) { return stack_.back().TakeKey(name); }
  bool end_object() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  using Frame = ContainerFrame;

  // The type of the value that comes next; null when it is not read here.
  const WireType* Next() const {
    if (stack_.empty()) return root_;
    const Frame& f = stack_.back();
    const WireType* t = f.type->kind == WireType::Kind::kObject ? f.attr : f.type->elem.get();
    return t == nullptr || t->kind == WireType::Kind::kDynamic ? nullptr : t;
  }
  bool Is(WireType::Kind kind) const {
    const WireType* t = Next();
    return t != nullptr && t->kind == kind;
  }
  bool Number(Value n) {
    const WireType* t = Next();
    if (t == nullptr || t->kind != WireType::Kind::kNumber) return false;
    Result<Value> shaped = ShapeNumber(std::move(n), *t, "");
    return shaped.ok() && Put(std::move(shaped).value());
  }
  bool Push(const WireType* t) {
    if (static_cast<int>(stack_.size()) >= kMaxDepth) return false;
    stack_.push_back(Frame{t});
    return true;
  }
  bool Put(Value&& v) {
    if (stack_.empty()) {
      result_ = std::move(v);
      return true;
    }
    stack_.back().Add(std::move(v));
    return true;
  }
  // The innermost container is finished: it goes to its parent.
  bool Close() {
    Value v = stack_.back().Close();
    stack_.pop_back();
    return Put(std::move(v));
  }

  const WireType* root_;
  std::vector<Frame> stack_;
  Value result_;
};

}  // namespace

Result<Value> DecodeJson(std::string_view text, const WireType& t, bool drop_unknown_attributes) {
  {
    JsonBuilder fast(t);
    if (Json::sax_parse(text, &fast, nlohmann::json::input_format_t::json, /*strict=*/true))
      return fast.Take();
  }
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return Status::Error("malformed JSON");
  try {
    return FromJson(j, t, Where(), drop_unknown_attributes, 0);
  } catch (const std::exception& e) {
    return qv::Errorf("malformed JSON: %s", e.what());
  }
}

}  // namespace framework
