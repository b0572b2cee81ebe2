#include <gtest/gtest.h>

#include "check_type_harness.h"

namespace quorvane {
namespace {

using framework::Value;
using namespace type_harness;

// An omitted type is stored as an empty text, not left out, so a value built here compares equal
// to an element read back without a type.
Value oid(std::string name, std::string path, std::string type = "") {
  return Value(Value::Map{{"name", Value(name)}, {"path", Value(path)}, {"type", Value(type)}});
}

Value::Map v2c(Value::List oids) {
  return {{"version", Value("2c")}, {"community", Value("public")}, {"oid", Value(oids)}};
}

TEST(SNMPWriter, Keys) {
  written w = writeBlock(kCheckSNMP, v2c({oid("uptime", "1.3.6.1.2.1.1.3.0")}), "dev.example");
  EXPECT_EQ(w.check.Type, "snmp");
  EXPECT_EQ(w.check.Target, "dev.example");
  EXPECT_EQ(w.config(), (Config{{"auth_passphrase", ""},
                                {"auth_protocol", "MD5"},
                                {"community", "public"},
                                {"context_engine", ""},
                                {"context_name", ""},
                                {"port", "161"},
                                {"privacy_passphrase", ""},
                                {"privacy_protocol", "DES"},
                                {"security_engine", ""},
                                {"security_level", "authPriv"},
                                {"security_name", ""},
                                {"version", "2c"},
                                {"oid_uptime", "1.3.6.1.2.1.1.3.0"},
                                {"type_uptime", ""}}));
  Value::Map sep = v2c({oid("a", "1.1", "guess")});
  sep["separate_queries"] = Value(true);
  written s = writeBlock(kCheckSNMP, sep);
  EXPECT_EQ(s.config().at("separate_queries"), "true");
  EXPECT_EQ(s.config().at("type_a"), "guess");
}

// Pairs oid_ and type_ keys by the text after the prefix: a gets path 1.1 and type int32, b has no
// type_b and keeps an empty type. The expected list has a before b although oid_b is written
// first.
TEST(SNMPReader, OIDsAndLeftovers) {
  readBack r = readBlock(kCheckSNMP.reader, "snmp", "snmp",
                         {{"version", "2c"},
                          {"community", "public"},
                          {"separate_queries", "off"},
                          {"oid_b", "1.2"},
                          {"oid_a", "1.1"},
                          {"type_a", "int32"},
                          {"submission_url", "u"}});
  ASSERT_TRUE(r.status.ok());
  Value::Map e = r.elem();
  EXPECT_EQ(e.at("separate_queries"), Value(false));
  EXPECT_EQ(e.at("oid"), Value(Value::List{oid("a", "1.1", "int32"), oid("b", "1.2")}));
  // submission_url maps to no attribute of the block, and the reader must accept it without an
  // error line.
  for (const auto& l : r.logs) EXPECT_EQ(l.find("[ERROR]"), std::string::npos) << l;

  struct Case {
    std::string name;
    Config config;
    int wantLeftoverLogs;
    int64_t wantPort;  // 0: unset (zero-filled by the store)
  };
  // type_x has no oid_x to join, so it stays behind and is logged once. "abc" cannot become a
  // port, so that key also stays and the port reads as 0. "yes" is a valid boolean, so nothing is
  // left over.
  const std::vector<Case> cases = {
      {"type without oid", {{"type_x", "int32"}, {"port", "161"}}, 1, 161},
      {"port no number", {{"port", "abc"}}, 1, 0},
      {"separate_queries yes", {{"separate_queries", "yes"}, {"port", "1"}}, 0, 1},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    readBack c = readBlock(kCheckSNMP.reader, "snmp", "snmp", tc.config);
    ASSERT_TRUE(c.status.ok());
    int n = 0;
    // rfind with position 0 is a prefix test, and its bool result adds 0 or 1 to the count.
    for (const auto& l : c.logs)
      n += l.rfind("[ERROR]: PROVIDER BUG: API Config not empty", 0) == 0;
    EXPECT_EQ(n, tc.wantLeftoverLogs);
    EXPECT_EQ(c.elem().at("port").AsInt(), tc.wantPort);
    EXPECT_TRUE(c.elem().at("oid").AsList().empty());
  }
  // The prefix alone is still an oid, one whose name is empty.
  readBack bare = readBlock(kCheckSNMP.reader, "snmp", "snmp", {{"oid_", "1.1"}});
  EXPECT_EQ(bare.elem().at("oid"), Value(Value::List{oid("", "1.1")}));
}

// Pins the exact text that is hashed. A change to it gives existing elements new codes, even when
// their configuration is the same.
TEST(SNMPHash, CanonicalTextAndDiagnostics) {
  Value e(Value::Map{{"auth_protocol", Value("MD5")},
                     {"community", Value("public")},
                     {"port", Value(161)},
                     {"privacy_protocol", Value("DES")},
                     {"security_level", Value("authPriv")},
                     {"separate_queries", Value(false)},
                     {"version", Value("2c")},
                     {"auth_passphrase", Value("")},
                     {"oid", Value(Value::List{oid("uptime", "1.3.6.1.2.1.1.3.0")})}});
  framework::HashCode code;
  logCapture logs;
  code = kCheckSNMP.hash(e);
  // Port 161 is written in hex as a1, the empty passphrase adds nothing, and an oid contributes
  // its path before its name.
  EXPECT_EQ(code, framework::HashString("MD5publica1DESauthPrivfalse2c1.3.6.1.2.1.1.3.0uptime"));
  EXPECT_EQ(logs.lines,
            (std::vector<std::string>{"setType: framework::Set, zType: framework::Value::List",
                                      "Converting Slice", "path: 1.3.6.1.2.1.1.3.0, name: uptime",
                                      qv::Sprintf("Hashcode: %d", code)}));

  // Oids are taken in name order, and the element's own list is left sorted.
  Value two(Value::Map{{"oid", Value(Value::List{oid("b", "2"), oid("a", "1")})}});
  // The list is given as b, a but hashed as a, b: path 1 with name a, then path 2 with name b.
  EXPECT_EQ(kCheckSNMP.hash(two), framework::HashString("1a2b"));
  EXPECT_EQ(two.AsMap().at("oid").AsList()[0].AsMap().at("name").AsString(), "a");

  // The type is sent to the service, so changing it alone changes the identity.
  Value typed(Value::Map{{"oid", Value(Value::List{oid("a", "1", "int32")})}});
  // An empty type adds no text, so this element hashes as plain "1a".
  Value untyped(Value::Map{{"oid", Value(Value::List{oid("a", "1")})}});
  EXPECT_NE(kCheckSNMP.hash(typed), kCheckSNMP.hash(untyped));
  EXPECT_EQ(kCheckSNMP.hash(untyped), framework::HashString("1a"));

  // An element read without port or separate_queries adds nothing for them.
  Value bare(Value::Map{{"version", Value("1")}});
  EXPECT_EQ(kCheckSNMP.hash(bare), framework::HashString("1"));
}

TEST(SNMPSchema, DescriptionsAndValidation) {
  auto block = resourceCheck()->Schema.at("snmp")->ElemResource();
  EXPECT_EQ(block->Schema.at("oid")->ElemResource()->Schema.at("path")->Description,
            "The decimal notation or MIB name of this OID.");
  EXPECT_TRUE(block->Schema.at("privacy_passphrase")->Sensitive);
  // validate returns the error messages, so an empty result means the value was accepted.
  EXPECT_TRUE(validate(kCheckSNMP.schema(), "auth_protocol", Value("SHA")).empty());
  EXPECT_FALSE(validate(kCheckSNMP.schema(), "version", Value("4")).empty());
}

}  // namespace
}  // namespace quorvane
