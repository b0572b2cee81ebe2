/*
 * Tests the JSON codec on small records defined here, comparing exact output texts, decoded fields
 * and failure messages. Each record type hands out one member table, which serves both directions:
 * Encode writes the members in table order, and Decode matches them by name. The central record
 * covers many field types and omission marks, so one value can show how absent, empty and set
 * fields differ. Later tests cover malformed input, number formatting and text escaping.
 */
#include "api/json_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace api::json {
namespace {

// Both members are left out when empty, so a default Inner encodes as {}.
struct Inner {
  std::string A;
  bool B = false;
  static const Fields<Inner>& JSONFields();
};

const Fields<Inner>& Inner::JSONFields() {
  static const Fields<Inner> f{
      Member("a", &Inner::A, kOmitEmpty),
      Member("b", &Inner::B, kOmitEmpty),
  };
  return f;
}

// Several fields come in pairs, one without a mark and one with an omit mark, so that a single
// encoding shows the difference. A new member without an omit mark changes the expected text of
// the encoding tests.
struct Sample {
  std::string Text;
  std::string TextOmit;
  std::optional<std::string> Opt;
  std::optional<std::string> OptOmit;
  uint64_t U = 0;
  int64_t I = 0;
  float F = 0;
  double D = 0;
  uint16_t Port = 0;
  std::optional<std::vector<std::string>> List;
  std::optional<std::vector<std::string>> ListOmit;
  std::optional<std::map<std::string, std::string>> Map;
  std::optional<std::map<std::string, Inner>> MapAbsent;
  Inner Nested;
  std::optional<Inner> OptNested;
  std::optional<int64_t> TextInt;
  std::optional<double> TextFloat;
  SeverityMap<std::optional<std::vector<std::string>>> Sev;
  OpenValue Open;
  OpenValue OpenOmit;
  // The inner optional keeps a null entry apart from an empty record. Lists of plain text have no
  // such state and read null as "".
  std::optional<std::vector<std::optional<Inner>>> Entries;
  static const Fields<Sample>& JSONFields();
};

const Fields<Sample>& Sample::JSONFields() {
  // The order here sets the order of the output. kOmitEmpty drops zeros, empty plain text, empty
  // lists and null open values, but drops an optional text, number or record only when it is
  // absent. kOmitAbsent keeps an empty map that is present. kString puts a number in quotes, and
  // marks combine with |.
  static const Fields<Sample> f{
      Member("text", &Sample::Text),
      Member("text_omit", &Sample::TextOmit, kOmitEmpty),
      Member("opt", &Sample::Opt),
      Member("opt_omit", &Sample::OptOmit, kOmitEmpty),
      Member("u", &Sample::U, kOmitEmpty),
      Member("i", &Sample::I, kOmitEmpty),
      Member("f", &Sample::F, kOmitEmpty),
      Member("d", &Sample::D),
      Member("port", &Sample::Port),
      Member("list", &Sample::List),
      Member("list_omit", &Sample::ListOmit, kOmitEmpty),
      Member("map", &Sample::Map),
      Member("map_absent", &Sample::MapAbsent, kOmitAbsent),
      Member("nested", &Sample::Nested, kOmitEmpty),
      Member("opt_nested", &Sample::OptNested, kOmitEmpty),
      Member("text_int", &Sample::TextInt, kString | kOmitEmpty),
      Member("text_float", &Sample::TextFloat, kString | kOmitEmpty),
      Member("sev", &Sample::Sev),
      Member("open", &Sample::Open),
      Member("open_omit", &Sample::OpenOmit, kOmitEmpty),
      Member("entries", &Sample::Entries, kOmitEmpty),
  };
  return f;
}

// Records a failure and carries on with empty text. ASSERT_TRUE cannot be used here because it
// needs a function that returns void.
std::string MustEncode(const Sample& s) {
  Result<std::string> r = Encode(s);
  EXPECT_TRUE(r.ok()) << r.status().message();
  return r.ok() ? *r : "";
}

TEST(JSONRecordTest, EmptyRecordWritesOnlyAlwaysMembers) {
  // The nested record is written as {} despite its omit mark, because a plain record never counts
  // as empty. The severity map is not optional, so it is written as {} where an absent map gives
  // null.
  EXPECT_EQ(MustEncode(Sample{}),
            R"({"text":"","opt":null,"d":0,"port":0,"list":null,"map":null,"nested":{},)"
            R"("sev":{},"open":null})");
}

TEST(JSONRecordTest, PresentEmptyValuesAreWrittenWhereTheRuleSaysAbsentOnly) {
  Sample s;
  s.Opt = "";
  s.OptOmit = "";  // present: written although empty
  s.List.emplace();
  s.ListOmit.emplace();  // empty list with the omit mark: left out
  s.Map.emplace();
  s.MapAbsent.emplace();  // optional map, omitted only when absent
  s.OptNested.emplace();
  // A present zero is written as "0": for this optional number the mark looks at presence, not at
  // the value.
  s.TextInt = 0;
  // In an open value only null counts as empty, so false is kept.
  s.OpenOmit = false;
  EXPECT_EQ(MustEncode(s),
            R"({"text":"","opt":"","opt_omit":"","d":0,"port":0,"list":[],"map":{},)"
            R"("map_absent":{},"nested":{},"opt_nested":{},"text_int":"0","sev":{},"open":null,)"
            R"("open_omit":false})");
}

TEST(JSONRecordTest, FullRecordGoldenEncoding) {
  Sample s;
  s.Text = "t\"x";
  s.TextOmit = "y";
  // The largest 64-bit unsigned value. It must come out digit for digit, which a detour through a
  // double would not allow.
  s.U = 18446744073709551615u;
  s.I = -1;
  // Written as 0.1, the shortest text that restores the same float. Widening it to a double first
  // would expose digits such as 0.10000000149.
  s.F = 0.1f;
  s.D = 2.5;
  s.Port = 65535;
  s.List = std::vector<std::string>{"b", "a"};
  // Keys are written in byte order, so "B" comes before "a" and insertion order plays no part.
  s.Map = std::map<std::string, std::string>{{"z", "1"}, {"B", "2"}, {"a", "3"}};
  s.Nested.A = "n";
  s.TextInt = 10;
  s.TextFloat = 2.5;
  // Severities are numbers but are sorted as text when written: "1", "10", "2". The absent list
  // for 1 becomes null, while the empty one for 2 becomes [].
  s.Sev[10] = std::vector<std::string>{"/contact_group/1"};
  s.Sev[2] = std::vector<std::string>{};
  s.Sev[1] = std::nullopt;
  s.Open = nlohmann::json::array({"x", 300});
  s.Entries = std::vector<std::optional<Inner>>{std::nullopt, Inner{"e", true}};
  EXPECT_EQ(MustEncode(s),
            R"({"text":"t\"x","text_omit":"y","opt":null,"u":18446744073709551615,"i":-1,)"
            R"("f":0.1,"d":2.5,"port":65535,"list":["b","a"],"map":{"B":"2","a":"3","z":"1"},)"
            R"("nested":{"a":"n"},"text_int":"10","text_float":"2.5",)"
            R"("sev":{"1":null,"10":["/contact_group/1"],"2":[]},"open":["x",300],)"
            R"("entries":[null,{"a":"e","b":true}]})");
}

TEST(JSONRecordTest, DecodesServiceReply) {
  // Mixes the cases that must be tolerated: an unknown member with nested content, null for a
  // plain record, a whole number for a float field, and numbers in text form.
  Result<Sample> r = Decode<Sample>(R"({
    "text": "hello", "unknown": {"deep": [1, 2]}, "opt": null, "opt_omit": "",
    "u": 5, "i": -7, "f": 10, "d": 1e300, "port": 8080,
    "list": [], "list_omit": ["a", null], "map": {}, "map_absent": {"k": {"a": "v"}},
    "nested": null, "opt_nested": {}, "text_int": "-3", "text_float": "0",
    "sev": {"1": ["x"], "255": null}, "open": 300, "open_omit": {"n": [1, true]},
    "entries": [null, {"b": true}]
  })");
  ASSERT_TRUE(r.ok()) << r.status().message();
  const Sample& s = *r;
  EXPECT_EQ(s.Text, "hello");
  EXPECT_FALSE(s.Opt.has_value());
  ASSERT_TRUE(s.OptOmit.has_value());
  EXPECT_EQ(*s.OptOmit, "");
  EXPECT_EQ(s.U, 5u);
  EXPECT_EQ(s.I, -7);
  EXPECT_EQ(s.F, 10.0f);
  EXPECT_EQ(s.D, 1e300);
  EXPECT_EQ(s.Port, 8080);
  ASSERT_TRUE(s.List.has_value());
  EXPECT_TRUE(s.List->empty());
  // The null inside this list was read as empty text, since its elements cannot be absent.
  EXPECT_EQ(s.ListOmit, (std::vector<std::string>{"a", ""}));
  ASSERT_TRUE(s.Map.has_value());
  EXPECT_TRUE(s.Map->empty());
  ASSERT_TRUE(s.MapAbsent.has_value());
  EXPECT_EQ(s.MapAbsent->at("k").A, "v");
  // An empty object is enough to make the optional record present.
  EXPECT_TRUE(s.OptNested.has_value());
  EXPECT_EQ(s.TextInt, std::optional<int64_t>(-3));
  EXPECT_EQ(s.TextFloat, std::optional<double>(0));
  ASSERT_EQ(s.Sev.size(), 2u);
  EXPECT_EQ(s.Sev.at(1), (std::vector<std::string>{"x"}));
  EXPECT_FALSE(s.Sev.at(255).has_value());
  ASSERT_TRUE(s.Open.is_number_float());  // open values hold reply numbers as floats
  EXPECT_EQ(s.Open.get<double>(), 300.0);
  EXPECT_TRUE(s.OpenOmit["n"][0].is_number_float());
  ASSERT_TRUE(s.Entries.has_value());
  ASSERT_EQ(s.Entries->size(), 2u);
  EXPECT_FALSE((*s.Entries)[0].has_value());
  EXPECT_TRUE((*s.Entries)[1]->B);
  // The float travels back in its shortest form.
  EXPECT_NE(MustEncode(s).find(R"("open":300,)"), std::string::npos);
}

TEST(JSONRecordTest, NullAndMissingLeaveFieldsAbsentOrEmpty) {
  // Null has the same effect as leaving the member out: map_absent is not in this reply and ends
  // up just like map.
  Result<Sample> r = Decode<Sample>(
      R"({"text": null, "list": null, "map": null, "text_int": null, "open": null})");
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_EQ(r->Text, "");
  EXPECT_FALSE(r->List.has_value());
  EXPECT_FALSE(r->Map.has_value());
  EXPECT_FALSE(r->MapAbsent.has_value());
  EXPECT_FALSE(r->TextInt.has_value());
  EXPECT_TRUE(r->Open.is_null());

  // A reply that is null as a whole also succeeds, and the target type decides the outcome:
  // default fields for a record, no value for an optional, no elements for a list.
  Result<Sample> null_reply = Decode<Sample>("null");
  ASSERT_TRUE(null_reply.ok());
  EXPECT_EQ(null_reply->Text, "");
  Result<std::optional<Inner>> absent = Decode<std::optional<Inner>>("null");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
  Result<std::vector<Inner>> list = Decode<std::vector<Inner>>(" null ");
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(list->empty());
}

TEST(JSONRecordTest, DecodeFailures) {
  struct Case {
    const char* reply;
    const char* message;
  };
  // Messages name the place as a path, with dots for members and map keys and brackets for list
  // positions, as in list[0] or nested.b. The limits are tried one step outside:
  // 9223372036854775808 is 2^63, one above the largest int64_t, and 65536 is one above the largest
  // uint16_t. The notation counts as well, so 5.0 is refused for an integer field although its
  // value is whole.
  const Case cases[] = {
      {R"({"text": 5})", R"(json: member "text": want text, got 5)"},
      {R"({"u": -5})", R"(json: member "u": want an unsigned integer, got -5)"},
      {R"({"u": 1.5})", R"(json: member "u": want an unsigned integer, got 1.5)"},
      {R"({"u": 5.0})", R"(json: member "u": want an unsigned integer, got 5.0)"},
      {R"({"u": "5"})", R"(json: member "u": want an unsigned integer, got text "5")"},
      {R"({"i": 9223372036854775808})",
       R"(json: member "i": number 9223372036854775808 out of range)"},
      {R"({"i": 2.5})", R"(json: member "i": want an integer, got 2.5)"},
      {R"({"port": 65536})", R"(json: member "port": number 65536 out of range)"},
      {R"({"f": 1e39})", R"(json: member "f": number 1e+39 out of range)"},
      {R"({"d": true})", R"(json: member "d": want a number, got bool)"},
      {R"({"list": {}})", R"(json: member "list": want a list, got object)"},
      {R"({"list": [1]})", R"(json: member "list[0]": want text, got 1)"},
      {R"({"map": {"k": 1}})", R"(json: member "map.k": want text, got 1)"},
      {R"({"nested": []})", R"(json: member "nested": want an object, got list)"},
      {R"({"nested": {"b": "yes"}})", R"(json: member "nested.b": want a bool, got text "yes")"},
      {R"({"text_int": 10})", R"(json: member "text_int": want a number in text form, got 10)"},
      {R"({"text_int": "ten"})",
       R"(json: member "text_int": want a number in text form, got text "ten")"},
      {R"({"text_int": " 1"})",
       R"(json: member "text_int": want a number in text form, got text " 1")"},
      {R"({"text_int": "1.5"})", R"(json: member "text_int": want an integer, got 1.5)"},
      {R"({"sev": {"256": []}})",
       R"(json: member "sev.256": want a severity from 0 to 255 as key, got "256")"},
      {R"({"sev": {"x": []}})",
       R"(json: member "sev.x": want a severity from 0 to 255 as key, got "x")"},
      {R"({"sev": {"-1": []}})",
       R"(json: member "sev.-1": want a severity from 0 to 255 as key, got "-1")"},
      {R"({"entries": [null, 3]})", R"(json: member "entries[1]": want an object, got 3)"},
      {R"([])", R"(json: want an object, got list)"},
      {R"("x")", R"(json: want an object, got text "x")"},
  };
  for (const Case& c : cases) {
    Result<Sample> r = Decode<Sample>(c.reply);
    // Stops at the first reply that is wrongly accepted and prints it.
    ASSERT_FALSE(r.ok()) << c.reply;
    EXPECT_EQ(r.status().message(), c.message) << c.reply;
  }
}

TEST(JSONRecordTest, SyntaxErrorsAndDepth) {
  // In order: no text, an unclosed object, a missing value, a cut-off literal, and extra text
  // after a complete value.
  for (const char* reply : {"", "{", "{\"text\": }", "nul", "{} x"}) {
    Result<Sample> r = Decode<Sample>(reply);
    ASSERT_FALSE(r.ok()) << reply;
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix. The rest of the wording is left open.
    EXPECT_EQ(r.status().message().rfind("json: ", 0), 0u) << r.status().message();
  }
  // The brackets balance, so this text is valid JSON and is refused for its depth alone. Without a
  // limit, nesting like this could exhaust the stack of a recursive reader.
  std::string deep = R"({"open":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_FALSE(Decode<Sample>(deep).ok());
}

TEST(JSONRecordTest, FloatForms) {
  struct Case {
    double value;
    int bits;
    const char* text;
  };
  // Plain digits are used from 0.000001 up to 1e20, and an exponent from 1e21 upwards and for 1e-7
  // and below. With 32 bits the value is rounded to a float first: 16777217 is 2^24 + 1, which a
  // float cannot hold, so it comes out as 16777216.
  const Case cases[] = {
      {10, 32, "10"},
      {0.1, 32, "0.1"},
      {2.5, 64, "2.5"},
      {0.1, 64, "0.1"},
      {300, 64, "300"},
      {1e20, 64, "100000000000000000000"},
      {1e21, 64, "1e+21"},
      {1e-7, 64, "1e-7"},
      {0.000001, 64, "0.000001"},
      {1.5e-10, 32, "1.5e-10"},
      {-0.5, 64, "-0.5"},
      {0, 64, "0"},
      {16777217, 32, "16777216"},
      {3.4028234663852886e38, 32, "3.4028235e+38"},
  };
  for (const Case& c : cases) {
    // AppendFloat adds to the text it is given, so each case starts with a new one.
    std::string out;
    ASSERT_TRUE(AppendFloat(&out, c.value, c.bits).ok());
    EXPECT_EQ(out, c.text) << c.value;
  }
  std::string out;
  EXPECT_EQ(AppendFloat(&out, std::nan(""), 64).message(), "json: unsupported value: NaN");
  EXPECT_EQ(AppendFloat(&out, -INFINITY, 64).message(), "json: unsupported value: -Inf");
  Sample s;
  // Open values pass through the same number check, and Encode hands its error on unchanged.
  s.Open = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Encode(s).status().message(), "json: unsupported value: +Inf");
}

TEST(JSONRecordTest, TextEscaping) {
  std::string out;
  AppendString(&out, std::string("a\"\\\n\t\x01\x7f<\xc3\xa9\xff", 11));
  EXPECT_EQ(out, "\"a\\\"\\\\\\n\\t\\u0001\x7f<\xc3\xa9\\ufffd\"");
  Result<std::string> back = Decode<std::string>(out);
  ASSERT_TRUE(back.ok()) << back.status().message();
  // The invalid byte returns as the three bytes of U+FFFD, so only valid UTF-8 survives the round
  // trip unchanged.
  EXPECT_EQ(*back, "a\"\\\n\t\x01\x7f<\xc3\xa9\xef\xbf\xbd");
}

TEST(JSONRecordTest, RoundTripKeepsAbsentAndEmptyApart) {
  Sample s;
  s.List.emplace();
  s.ListOmit = std::vector<std::string>{"x"};
  s.MapAbsent.emplace();
  s.TextFloat = 0.25;
  s.Sev[3] = std::vector<std::string>{};
  s.Open = "text";
  std::string first = MustEncode(s);
  Result<Sample> back = Decode<Sample>(first);
  ASSERT_TRUE(back.ok()) << back.status().message();
  // Sample has no comparison operator, so the second encoding is compared with the first. The map
  // was written as null and comes back absent; the list was written as [] and comes back present.
  EXPECT_EQ(MustEncode(*back), first);
  EXPECT_FALSE(back->Map.has_value());
  EXPECT_TRUE(back->List.has_value());
}

struct PlainTextNumber {
  int64_t N = 0;
  static const Fields<PlainTextNumber>& JSONFields() {
    static const Fields<PlainTextNumber> f{Member("n", &PlainTextNumber::N, kString)};
    return f;
  }
};

// A plain (not optional) number member can travel as text too.
TEST(JSONRecordTest, PlainNumberAsText) {
  PlainTextNumber p;
  p.N = -7;
  EXPECT_EQ(*Encode(p), R"({"n":"-7"})");
  Result<PlainTextNumber> back = Decode<PlainTextNumber>(R"({"n":"12"})");
  ASSERT_TRUE(back.ok()) << back.status().message();
  EXPECT_EQ(back->N, 12);
  // The mark binds both directions: a field written as text does not accept a bare number.
  EXPECT_FALSE(Decode<PlainTextNumber>(R"({"n":12})").ok());
}

}  // namespace
}  // namespace api::json
