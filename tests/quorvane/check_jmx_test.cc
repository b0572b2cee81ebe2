/*
 * Tests the jmx check type, which packs two lists into flat config text. Domains are joined by
 * spaces into one key, and each mbean property gets its own key, named by its index, with name and
 * type in the value. The reader takes these apart and returns the properties sorted, and the hash
 * sorts as well, so the configured order doesn't matter. Unknown or unusable keys are logged
 * without failing the read, which is why many cases count log lines.
 */
#include <gtest/gtest.h>

#include "check_type_harness.h"

namespace quorvane {
namespace {

using framework::Value;
using namespace type_harness;

Value prop(std::string index, std::string name, std::string type) {
  return Value(Value::Map{{"index", Value(index)}, {"name", Value(name)}, {"type", Value(type)}});
}

// Keeps the order of the list, because the tests use it to see how properties were sorted.
std::vector<std::string> indexes(const Value& props) {
  std::vector<std::string> out;
  for (const Value& p : props.AsList()) out.push_back(p.AsMap().at("index").AsString());
  return out;
}

TEST(JMXWriter, Keys) {
  written w = writeBlock(kCheckJMX,
                         {{"host", Value("h")},
                          {"port", Value(0)},
                          {"mbean_domains", Value(std::vector<std::string>{"a", "b"})},
                          {"mbean_properties", Value(Value::List{prop("2", "n", "t")})}},
                         "target.example");
  ASSERT_TRUE(w.status.ok());
  EXPECT_EQ(w.check.Type, "jmx");
  EXPECT_EQ(w.check.Target, "target.example");
  // The property's index 2 moves into the key name and its other two fields into "name=n,type=t".
  // Port 0 is written as it is, since the writer leaves the range to the schema.
  EXPECT_EQ(w.config(), (Config{{"host", "h"},
                                {"port", "0"},
                                {"uri", "/jmxrmi"},
                                {"username", ""},
                                {"password", ""},
                                {"mbean_domains", "a b"},
                                {"mbean_properties_2", "name=n,type=t"}}));
  written none = writeBlock(kCheckJMX, {{"host", Value("h")}});
  // No domains still sends the key, with empty text.
  EXPECT_EQ(none.config().at("mbean_domains"), "");
}

TEST(JMXReader, RoundTripAndLogs) {
  struct Case {
    std::string name;
    Config config;
    std::string target;
    std::string wantHost;
    std::vector<std::string> wantDomains;
    std::vector<std::string> wantIndexes;
    int wantLeftoverLogs;
  };
  // Splitting "a  b" at every single space gives an empty piece in the middle. Indexes sort as
  // text, so "10" comes before "2" and "9", and everything after "mbean_properties_" is the index,
  // underscores included. Without a host key the check's target is used as host.
  const std::vector<Case> cases = {
      {"domains and sorted properties",
       {{"host", "h"},
        {"port", "9999"},
        {"uri", "/jmxrmi"},
        {"username", ""},
        {"password", ""},
        {"mbean_domains", "a  b"},
        {"mbean_properties_2", "name=x,type=y"},
        {"mbean_properties_10", "name=x,type=y"},
        {"mbean_properties_9", "name=x,type=y"},
        {"submission_url", "u"}},
       "t",
       "h",
       {"a", "", "b"},
       {"10", "2", "9"},
       0},
      // An empty domain text is what the writer sends for no domains.
      {"no domains, index with underscore",
       {{"port", "1"}, {"mbean_domains", ""}, {"mbean_properties_a_b", "name=x,type=y"}},
       "t",
       "t",
       {},
       {"a_b"},
       0},
      {"bad port and an unknown key",
       {{"host", "h"}, {"port", " 1"}, {"foo", "bar"}, {"reverse:secret_key", "s"}},
       "",
       "h",
       {},
       {},
       2},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    readBack r = readBlock(kCheckJMX.reader, "jmx", "jmx", tc.config, tc.target);
    ASSERT_TRUE(r.status.ok()) << r.status.message();
    Value::Map e = r.elem();
    EXPECT_EQ(e.at("host").AsString(), tc.wantHost);
    std::vector<std::string> domains;
    for (const Value& d : e.at("mbean_domains").AsList()) domains.push_back(d.AsString());
    EXPECT_EQ(domains, tc.wantDomains);
    EXPECT_EQ(indexes(e.at("mbean_properties")), tc.wantIndexes);
    // There is one line per leftover key. In the last case " 1" isn't accepted as a port, so
    // "port" stays over along with "foo", which makes two; the secret key is neither counted nor
    // shown.
    int leftovers = 0;
    for (const auto& l : r.logs) {
      if (l.rfind("[ERROR]: PROVIDER BUG: API Config not empty: ", 0) == 0) {
        ++leftovers;
        EXPECT_EQ(l.find("secret"), std::string::npos) << l;
      }
    }
    EXPECT_EQ(leftovers, tc.wantLeftoverLogs);
  }
  readBack logged = readBlock(kCheckJMX.reader, "jmx", "jmx", {{"mbean_domains", "a b"}});
  // The exact log of a split: the whole text first, then each piece in order.
  EXPECT_EQ(logged.logs, (std::vector<std::string>{"Domains: a b", "piece: a", "piece: b"}));
  readBack bad = readBlock(kCheckJMX.reader, "jmx", "jmx", {{"port", "x"}, {"foo", "1"}});
  // A port that doesn't parse stays in the config and is listed with the foreign keys.
  EXPECT_EQ(bad.logs.back(),
            "[ERROR]: PROVIDER BUG: API Config not empty: "
            "map[config.Key]string{\"foo\":\"1\", \"port\":\"x\"}");
}

TEST(JMXReader, WrittenBlockReadsBackWithTheSameHash) {
  // The properties are given out of order, "b_1" before "a", and the first index holds an
  // underscore, so both sorting and key splitting are put to the test.
  Value configured = elementOf(
      kCheckJMX.schema(),
      {{"host", Value("jmx.example")},
       {"port", Value(9999)},
       {"username", Value("u")},
       {"mbean_domains", Value(std::vector<std::string>{"java.lang"})},
       {"mbean_properties", Value(Value::List{prop("b_1", "n", "t"), prop("a", "m", "s")})}});
  quorvaneCheck c = newQuorvaneCheck();
  // Differs from the block's host, so the last check shows that the host comes from its own key
  // and not from the target.
  c.Target = "other.example";
  ASSERT_TRUE(writeCheckType(kCheckJMX, &c, {configured}).ok());
  readBack r = readBlock(kCheckJMX.reader, "jmx", "jmx",
                         Config(c.config().begin(), c.config().end()), c.Target);
  ASSERT_TRUE(r.status.ok());
  Value stored(r.elem());
  // The reader returns "a" first. The hashes agree because hashing sorts the configured list as
  // well.
  EXPECT_EQ(kCheckJMX.hash(configured), kCheckJMX.hash(stored));
  EXPECT_EQ(r.elem().at("host").AsString(), "jmx.example");
}

TEST(JMXHash, CanonicalTextAndSortsInPlace) {
  Value e(Value::Map{{"username", Value("u")},
                     {"uri", Value("/jmxrmi")},
                     {"host", Value("h")},
                     {"port", Value(9999)},
                     {"mbean_domains", Value(std::vector<std::string>{"a", " b "})},
                     {"mbean_properties", Value(Value::List{prop("0", "n", "t")})}});
  // Here the order is username, uri, host, port, domains, properties. The port is hexadecimal, so
  // 9999 gives "270f"; " b " is trimmed, and the property adds its index, name and type as "0nt".
  EXPECT_EQ(kCheckJMX.hash(e), framework::HashString("u/jmxrmih270fab0nt"));

  Value sorted(Value::Map{
      {"port", Value(0)},
      {"mbean_properties",
       Value(Value::List{prop("2", "a", "b"), prop("10", "c", "d"), prop("9", "e", "f")})}});
  // Port 0 gives the leading "0", followed by the properties in text order of their indexes:
  // "10cd", "2ab", "9ef".
  EXPECT_EQ(kCheckJMX.hash(sorted), framework::HashString("010cd2ab9ef"));
  // Hashing reorders the list inside the value passed in, so a caller sees the sorted order
  // afterwards.
  EXPECT_EQ(indexes(sorted.AsMap().at("mbean_properties")),
            (std::vector<std::string>{"10", "2", "9"}));
}

TEST(JMXSchema, Validation) {
  EXPECT_EQ(
      validate(kCheckJMX.schema(), "port", Value(65536)),
      (std::vector<std::string>{"Invalid port specified (65536): maximum value must be 65535"}));
  // No JMX endpoint listens on port 0.
  EXPECT_EQ(validate(kCheckJMX.schema(), "port", Value(0)),
            (std::vector<std::string>{"Invalid port specified (0): minimum value must be 1"}));
  EXPECT_TRUE(validate(kCheckJMX.schema(), "port", Value(1)).empty());
  // Looked up through the whole resource, so the attribute is checked as part of the finished
  // check schema.
  EXPECT_TRUE(resourceCheck()->Schema.at("jmx")->ElemResource()->Schema.at("password")->Sensitive);
  // A comma or an equals sign in a property cannot be sent and read back.
  auto props = kCheckJMX.schema()->ElemResource()->Schema.at("mbean_properties")->ElemResource();
  // In the sent form "name=...,type=..." this name would bring in a second "type=" and could not
  // be told from the real one.
  auto errs = props->Schema.at("name")->ValidateFn(Value("a,type=b"), "name").errors;
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_NE(errs[0].message().find("name"), std::string::npos);
  EXPECT_TRUE(props->Schema.at("type")->ValidateFn(Value("Memory"), "type").errors.empty());
}

}  // namespace
}  // namespace quorvane
