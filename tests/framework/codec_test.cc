#include "framework/codec.h"

#include <gtest/gtest.h>

#define MSGPACK_NO_BOOST
#include <cmath>
#include <msgpack.hpp>

namespace framework {
namespace {

// The loop variable is unsigned because it indexes d: a negative signed char would shift to a
// negative index. The byte 0xc3 gives d[12] and d[3], so c3.
std::string Hex(const std::string& b) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

std::string Unhex(const std::string& h) {
  std::string out;
  // Comparing i + 1 with the size, rather than i with size - 1, keeps an empty text from wrapping
  // around. A last digit without a partner is left out.
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

struct Case {
  const char* name;
  ValueType type;
  Value value;
  const char* hex;
};

TEST(Msgpack, PrimitivesRoundTrip) {
  // In these rows null is c0 and unknown is d40000, whatever the type. The int 30 is a23330: a2
  // opens a text of two bytes, and 33 30 are the characters 3 and 0.
  std::vector<Case> cases = {
      {"bool", ValueType::kBool, Value(true), "c3"},
      {"bool null", ValueType::kBool, Value(), "c0"},
      {"bool unknown", ValueType::kBool, Value::Unknown(), "d40000"},
      // Numbers go as the decimal text Terraform's state holds for them.
      {"int", ValueType::kInt, Value(30), "a23330"},
      {"int negative", ValueType::kInt, Value(-3), "a22d33"},
      {"int large", ValueType::kInt, Value(4083579683LL), "aa34303833353739363833"},
      {"int null", ValueType::kInt, Value(), "c0"},
      {"int unknown", ValueType::kInt, Value::Unknown(), "d40000"},
      {"float", ValueType::kFloat, Value(2.5), "a3322e35"},
      {"float tenth", ValueType::kFloat, Value(0.1), "a3302e31"},
      {"float whole", ValueType::kFloat, Value(3.0), "a133"},
      {"float null", ValueType::kFloat, Value(), "c0"},
      {"string", ValueType::kString, Value("db"), "a26462"},
      {"string null", ValueType::kString, Value(), "c0"},
      {"string unknown", ValueType::kString, Value::Unknown(), "d40000"},
  };
  for (const auto& c : cases) {
    Schema s;
    s.Type = c.type;
    auto t = WireTypeOf(s);
    auto enc = EncodeMsgpack(c.value, *t);
    ASSERT_TRUE(enc.ok()) << c.name << ": " << enc.status().message();
    EXPECT_EQ(Hex(*enc), c.hex) << c.name;
    // Starts from the fixed hex rather than enc, so the decoder is tested on its own even when the
    // encoder is wrong.
    auto dec = DecodeMsgpack(Unhex(c.hex), *t);
    ASSERT_TRUE(dec.ok()) << c.name << ": " << dec.status().message();
    EXPECT_EQ(*dec, c.value) << c.name << ": " << dec->DebugString();
  }
}

// Terraform reads a msgpack integer or float at another precision than the
// same number in its state's JSON, and finds an object refreshed from such a
// value changed although it is not: every number goes as the text Terraform
// writes for it in the state, digits without an exponent.
TEST(Msgpack, NumbersGoAsTheTextTheStateHolds) {
  struct Row {
    ValueType type;
    Value value;
    std::string text;
  };
  // The lowest int64 is written as a subtraction because 9223372036854775808 does not fit a long
  // long. A double cannot hold 1e300 exactly; the expected text is 1 and 300 zeros, not the
  // expansion of the stored binary value.
  std::vector<Row> rows = {
      {ValueType::kInt, Value(0), "0"},
      {ValueType::kInt, Value(1798348647LL), "1798348647"},
      {ValueType::kInt, Value(-9223372036854775807LL - 1), "-9223372036854775808"},
      {ValueType::kFloat, Value(100.0), "100"},
      {ValueType::kFloat, Value(-0.5), "-0.5"},
      {ValueType::kFloat, Value(1e20), "100000000000000000000"},
      {ValueType::kFloat, Value(1e-7), "0.0000001"},
      {ValueType::kFloat, Value(-125.0), "-125"},
      {ValueType::kFloat, Value(1e300), "1" + std::string(300, '0')},
  };
  for (const auto& r : rows) {
    Schema s;
    s.Type = r.type;
    auto t = WireTypeOf(s);
    auto enc = EncodeMsgpack(r.value, *t);
    ASSERT_TRUE(enc.ok()) << r.text << ": " << enc.status().message();
    // Unpacked with the msgpack library itself, so the check that a text went out does not rest on
    // the codec's own decoder.
    msgpack::object_handle h = msgpack::unpack(enc->data(), enc->size());
    ASSERT_EQ(h.get().type, msgpack::type::STR) << r.text << ": " << Hex(*enc);
    EXPECT_EQ(h.get().as<std::string>(), r.text);
    auto dec = DecodeMsgpack(*enc, *t);
    ASSERT_TRUE(dec.ok()) << r.text;
    EXPECT_EQ(*dec, r.value) << r.text;
  }
  // Infinity has no decimal text: it stays a float64.
  Schema f{.Type = ValueType::kFloat};
  EXPECT_EQ(Hex(*EncodeMsgpack(Value(HUGE_VAL), *WireTypeOf(f))), "cb7ff0000000000000");
}

// Elem decides what a collection holds: a Schema gives plain elements, a Resource gives nested
// blocks. 9181a161c3 is a list of one block whose attribute a is true.
TEST(Msgpack, CollectionsNullUnknownAndValues) {
  auto list = NewSchema({.Type = ValueType::kList});
  list->Elem = NewSchema({.Type = ValueType::kString});
  auto set = NewSchema({.Type = ValueType::kSet});
  set->Elem = NewSchema({.Type = ValueType::kInt});
  auto map = NewSchema({.Type = ValueType::kMap});
  auto block = NewSchema({.Type = ValueType::kList});
  auto elem = std::make_shared<Resource>();
  elem->Schema["a"] = NewSchema({.Type = ValueType::kBool, .Optional = true});
  block->Elem = elem;
  struct Row {
    std::shared_ptr<Schema> s;
    Value v;
    const char* hex;
  };
  // The set is built from 2 and 10, but its bytes hold 10 first: neither insertion nor numeric
  // order applies. A null block list has no row here because the empty array it is sent as no
  // longer tells that it was null.
  std::vector<Row> rows = {
      {list, Value(), "c0"},
      {list, Value::Unknown(), "d40000"},
      {list, Value(std::vector<std::string>{"a", "b"}), "92a161a162"},
      {list, Value(Value::List{Value::Unknown()}), "91d40000"},
      {set, Value(), "c0"},
      {set, Value::Unknown(), "d40000"},
      {set, Value(Set(HashSchema(set->ElemSchema()), {Value(2), Value(10)})), "92a23130a132"},
      {map, Value(), "c0"},
      {map, Value::Unknown(), "d40000"},
      {map, Value(std::map<std::string, std::string>{{"k", "v"}}), "81a16ba176"},
      {block, Value(Value::List{Value(Value::Map{{"a", true}})}), "9181a161c3"},
      {block, Value(Value::List{Value(Value::Map{{"a", Value::Unknown()}})}), "9181a161d40000"},
  };
  for (const auto& r : rows) {
    auto t = WireTypeOf(*r.s);
    auto enc = EncodeMsgpack(r.v, *t);
    ASSERT_TRUE(enc.ok()) << r.hex;
    EXPECT_EQ(Hex(*enc), r.hex);
    auto dec = DecodeMsgpack(*enc, *t);
    ASSERT_TRUE(dec.ok()) << r.hex;
    EXPECT_EQ(*dec, r.v) << r.hex;
  }
  // A null block list is sent as an empty one.
  EXPECT_EQ(Hex(*EncodeMsgpack(Value(), *WireTypeOf(*block))), "90");
}

TEST(Msgpack, NumbersConvertBySchemaType) {
  Schema i{.Type = ValueType::kInt};
  Schema f{.Type = ValueType::kFloat};
  // A float64 100.0 for an int, an int for a float, a decimal text, any extension.
  EXPECT_EQ(*DecodeMsgpack(Unhex("cb4059000000000000"), *WireTypeOf(i)), Value(100));
  // The byte 64 is the msgpack integer 100; the schema's type, not the form on the wire, decides
  // that it becomes a float.
  EXPECT_EQ(DecodeMsgpack(Unhex("64"), *WireTypeOf(f))->kind(), Value::Kind::kFloat);
  EXPECT_EQ(*DecodeMsgpack(Unhex("a3343433"), *WireTypeOf(i)), Value(443));
  // This extension differs in type and length from the d40000 the encoder writes, and still reads
  // as unknown.
  EXPECT_TRUE(DecodeMsgpack(Unhex("c7030c8101c2"), *WireTypeOf(i))->IsUnknown());
  // A fraction is refused for an int, not cut to 2.
  EXPECT_FALSE(DecodeMsgpack(Unhex("cb4004000000000000"), *WireTypeOf(i)).ok());  // 2.5
}

// The object type shared by the tests below. Its attributes go on the wire in name order: alert,
// labels, name, tags. The Resource as Elem makes alert a block list, so its null goes out as an
// empty list, while labels and tags go out as nil.
SchemaMap TestBlock() {
  SchemaMap m;
  m["name"] = NewSchema({.Type = ValueType::kString, .Required = true});
  m["labels"] = NewSchema({.Type = ValueType::kSet, .Optional = true});
  m["labels"]->Elem = NewSchema({.Type = ValueType::kString});
  m["tags"] = NewSchema({.Type = ValueType::kMap, .Optional = true});
  auto alert = std::make_shared<Resource>();
  alert->Schema["channel"] = NewSchema({.Type = ValueType::kString, .Optional = true});
  alert->Schema["threshold"] = NewSchema({.Type = ValueType::kInt, .Optional = true});
  m["alert"] = NewSchema({.Type = ValueType::kList, .Optional = true});
  m["alert"]->Elem = alert;
  return m;
}

// The value sets just name, yet the bytes start with 84, a map of four pairs, and decoding gives
// four keys back.
TEST(Msgpack, ObjectsWriteEveryAttribute) {
  auto t = WireTypeOf(TestBlock());
  EXPECT_EQ(t->Json(),
            R"(["object",{"alert":["list",["object",{"channel":"string","threshold":"number"}]],)"
            R"("labels":["set","string"],"name":"string","tags":["map","string"]}])");
  Value v(Value::Map{{"name", "db"}});
  auto enc = EncodeMsgpack(v, *t);
  ASSERT_TRUE(enc.ok());
  // alert: empty block list (never null), labels nil, name "db", tags nil.
  EXPECT_EQ(Hex(*enc), "84a5616c65727490a66c6162656c73c0a46e616d65a26462a474616773c0");
  auto dec = DecodeMsgpack(*enc, *t);
  ASSERT_TRUE(dec.ok());
  EXPECT_EQ(dec->AsMap().size(), 4u);
  EXPECT_EQ(dec->AsMap().at("name"), Value("db"));
}

// Terraform sends attributes in order, which the decoder counts on to find
// each in a step; any other order (or a repeated key, the last one kept) reads
// the same.
TEST(Msgpack, AttributesInAnyOrderReadAlike) {
  auto t = WireTypeOf(TestBlock());
  auto ordered = DecodeMsgpack(*EncodeMsgpack(Value(Value::Map{{"name", "db"}}), *t), *t);
  ASSERT_TRUE(ordered.ok());
  auto pack = [](const std::vector<std::pair<std::string, std::string>>& pairs) {
    msgpack::sbuffer buf;
    msgpack::packer<msgpack::sbuffer> pk(&buf);
    pk.pack_map(static_cast<uint32_t>(pairs.size()));
    for (const auto& [key, value] : pairs) {
      pk.pack(key);
      if (key == "alert") {
        pk.pack_array(0);
      } else if (value.empty()) {
        pk.pack_nil();
      } else {
        pk.pack(value);
      }
    }
    return std::string(buf.data(), buf.size());
  };
  const std::vector<std::vector<std::pair<std::string, std::string>>> orders = {
      {{"tags", ""}, {"name", "db"}, {"labels", ""}, {"alert", ""}},
      {{"name", "db"}, {"alert", ""}, {"tags", ""}, {"labels", ""}},
      {{"alert", ""}, {"name", "x"}, {"labels", ""}, {"name", "db"}, {"tags", ""}},
  };
  for (const auto& order : orders) {
    auto dec = DecodeMsgpack(pack(order), *t);
    ASSERT_TRUE(dec.ok()) << dec.status().message();
    EXPECT_EQ(*dec, *ordered) << dec->DebugString();
  }
}

// Three elements come in and two stay: the second a falls together with the first, but the unknown
// one is not merged into them.
TEST(Msgpack, SetWithUnknownElementKeepsBoth) {
  auto t = WireTypeOf(TestBlock());
  // {"labels": ["a", unknown, "a"], ...}: duplicates collapse, unknown stays.
  std::string in =
      Unhex("84a5616c65727490a66c6162656c7393a161d40000a161a46e616d65a26462a474616773c0");
  auto dec = DecodeMsgpack(in, *t);
  ASSERT_TRUE(dec.ok()) << dec.status().message();
  EXPECT_EQ(dec->AsMap().at("labels").AsSet().Len(), 2);
}

TEST(Msgpack, BadInputGivesErrors) {
  auto t = WireTypeOf(TestBlock());
  // The rows are read against TestBlock's object type. In c0c0 the second byte is what makes it
  // bad: the first is already a complete value.
  const char* bad[] = {
      "81a3666f6fc0",                                              // unknown attribute foo
      "84a5616c65727490a66c6162656c73c0a46e616d6501a474616773c0",  // name is a number
      "85",                                                        // truncated
      "c0c0",                                                      // trailing bytes
      // Headers claiming billions of entries or bytes in a few bytes of input: refused
      // before anything that size is allocated.
      "dfffffffff",    // map of 2^32-1 pairs
      "ddffffffff",    // array of 2^32-1 elements
      "dbffffffffa1",  // text of 2^32-1 bytes
      "81a3746167dda09b7472",
  };
  for (const char* h : bad) {
    auto r = DecodeMsgpack(Unhex(h), *t);
    EXPECT_FALSE(r.ok()) << h;
  }
  // The error has to name the attribute that the type does not have.
  EXPECT_NE(DecodeMsgpack(Unhex("81a3666f6fc0"), *t).status().message().find("foo"),
            std::string::npos);
}

// A dynamic value travels as a pair: its type as JSON in binary form (c408 opens eight bytes, the
// word string with its quotes), then the value. The encoder has to take the type from the value,
// since dyn names none.
TEST(Msgpack, DynamicValuePair) {
  WireType dyn;
  dyn.kind = WireType::Kind::kDynamic;
  // [ "\"string\"", "x" ]
  auto dec = DecodeMsgpack(Unhex("92c40822737472696e6722a178"), dyn);
  ASSERT_TRUE(dec.ok()) << dec.status().message();
  EXPECT_EQ(*dec, Value("x"));
  auto enc = EncodeMsgpack(Value("x"), dyn);
  EXPECT_EQ(Hex(*enc), "92c40822737472696e6722a178");
}

// Stored state need not match the schema exactly: extra is dropped because the flag is set, and
// the missing tags is filled with null.
TEST(Json, StoredStateDecodes) {
  auto t = WireTypeOf(TestBlock());
  auto dec = DecodeJson(R"({"name": "db", "alert": [{"channel": "x", "threshold": 5}],
                            "labels": ["b", "a"], "extra": 1})",
                        *t, /*drop_unknown_attributes=*/true);
  ASSERT_TRUE(dec.ok()) << dec.status().message();
  const auto& m = dec->AsMap();
  EXPECT_TRUE(m.at("tags").IsNull());  // missing attributes become null
  EXPECT_EQ(m.at("alert").AsList()[0].AsMap().at("threshold"), Value(5));
  EXPECT_EQ(m.at("labels").AsSet().Len(), 2);
  EXPECT_FALSE(m.count("extra"));
  // Without the flag the extra attribute is an error. The next two inputs are JSON that ends early
  // and an object where alert wants a list.
  EXPECT_FALSE(DecodeJson(R"({"extra": 1})", *t).ok());
  EXPECT_FALSE(DecodeJson(R"({"name": )", *t).ok());
  EXPECT_FALSE(DecodeJson(R"({"alert": {"channel": 1}})", *t).ok());
}

// A state in the kinds its type wants is read in one pass; the same values in
// forms that need converting (or beside a dropped attribute) go through the
// document. Both reads give one value, a repeated key keeping the last.
TEST(Json, OnePassAndConvertingReadsAgree) {
  auto t = WireTypeOf(TestBlock());
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name": "db", "alert": [{"channel": "x", "threshold": 5}], "labels": ["b", "a"]})",
       R"({"name": "db", "alert": [{"channel": "x", "threshold": "5"}], "labels": ["b", "a"],
           "gone": {"x": [1]}})"},
      {R"({"name": "a", "alert": [{"channel": "x", "threshold": 5}], "name": "db"})",
       R"({"name": "a", "alert": [{"channel": "x", "threshold": "5"}], "name": "db"})"},
  };
  for (const auto& [direct, converted] : cases) {
    auto a = DecodeJson(direct, *t, /*drop_unknown_attributes=*/true);
    auto b = DecodeJson(converted, *t, /*drop_unknown_attributes=*/true);
    ASSERT_TRUE(a.ok()) << a.status().message();
    ASSERT_TRUE(b.ok()) << b.status().message();
    EXPECT_EQ(*a, *b) << direct;
    EXPECT_EQ(a->AsMap().at("name"), Value("db"));
  }
}

}  // namespace
}  // namespace framework
