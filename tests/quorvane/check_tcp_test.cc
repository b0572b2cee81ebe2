#include <gtest/gtest.h>

#include "check_type_harness.h"

namespace quorvane {
namespace {

using framework::Value;
using namespace type_harness;

TEST(TCPWriter, HostBecomesTheTarget) {
  written w = writeBlock(kCheckTCP, {{"host", Value("db.example")}, {"port", Value(5432)}},
                         "other.example");
  EXPECT_EQ(w.check.Type, "tcp");
  EXPECT_EQ(w.check.Target, "db.example");
  EXPECT_EQ(w.config(), (Config{{"banner_match", ""},
                                {"ca_chain", ""},
                                {"certificate_file", ""},
                                {"ciphers", ""},
                                {"key_file", ""},
                                {"port", "5432"},
                                {"use_ssl", "false"}}));
  written tls =
      writeBlock(kCheckTCP, {{"host", Value("h")}, {"port", Value(1)}, {"tls", Value(true)}});
  EXPECT_EQ(tls.config().at("use_ssl"), "true");
}

TEST(TCPReader, KeysAndLeftovers) {
  struct Case {
    std::string useSSL;
    Value wantTLS;  // null: unset (zero-filled to false by the store)
    int wantLogs;   // unsupported-boolean line plus leftover line
  };
  // Letter case does not matter and "0" counts as false, but "on" and "2" are not booleans here.
  // Those two cost two log lines each: one when the conversion fails and one because the key is
  // then never consumed.
  const std::vector<Case> cases = {
      {"true", Value(true), 0}, {"YES", Value(true), 0}, {"0", Value(false), 0},
      {"on", Value(), 2},       {"2", Value(), 2},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.useSSL);
    readBack r = readBlock(kCheckTCP.reader, "tcp", "tcp",
                           {{"banner_match", "^SSH"},
                            {"port", "22"},
                            {"use_ssl", tc.useSSL},
                            {"reverse:secret_key", "s"}},
                           "h");
    ASSERT_TRUE(r.status.ok());
    Value::Map e = r.elem();
    EXPECT_EQ(e.at("host").AsString(), "h");
    EXPECT_EQ(e.at("banner_regexp").AsString(), "^SSH");
    EXPECT_EQ(e.at("port").AsInt(), 22);
    // An unset tls and a false one look alike after the store fills in zero values, so only the
    // log count below tells them apart.
    EXPECT_EQ(e.at("tls"), tc.wantTLS.IsNull() ? Value(false) : tc.wantTLS);
    EXPECT_EQ(static_cast<int>(r.logs.size()), tc.wantLogs);
    if (tc.wantLogs > 0) {
      EXPECT_EQ(r.logs[0],
                qv::Sprintf("PROVIDER BUG: unsupported boolean: %q for API Config Key %q",
                            tc.useSSL, "use_ssl"));
      // Only use_ssl is listed: reverse:secret_key is also left unread, but it is tolerated and
      // must not be printed.
      EXPECT_EQ(r.logs[1], qv::Sprintf("[ERROR]: PROVIDER BUG: API Config not empty: "
                                       "map[config.Key]string{\"use_ssl\":%q}",
                                       tc.useSSL));
    }
  }
  // An empty target is still written to host, as an empty text.
  readBack empty = readBlock(kCheckTCP.reader, "tcp", "tcp", {{"port", "1"}}, "");
  EXPECT_EQ(empty.elem().at("host").AsString(), "");
}

TEST(TCPHash, CanonicalText) {
  // Built through the schema, so attributes not named here may be present too, and they must add
  // nothing to the text.
  Value e = elementOf(kCheckTCP.schema(),
                      {{"host", Value(" h ")}, {"port", Value(443)}, {"tls", Value(true)}});
  // The host is trimmed and port 443 is written in hex as 1bb, which gives "h", "1bb" and "true".
  EXPECT_EQ(kCheckTCP.hash(e), framework::HashString("h1bbtrue"));
  // A missing tls adds nothing, whereas an explicit false adds "false", so the two elements have
  // different identities.
  Value noTLS(Value::Map{{"host", Value("h")}, {"port", Value(443)}});
  EXPECT_EQ(kCheckTCP.hash(noTLS), framework::HashString("h1bb"));
  Value falseTLS(Value::Map{{"host", Value("h")}, {"port", Value(443)}, {"tls", Value(false)}});
  EXPECT_EQ(kCheckTCP.hash(falseTLS), framework::HashString("h1bbfalse"));
}

TEST(TCPSchema, PortRange) {
  // Both ends of the range are inclusive: 1 and 65535 pass, 0 and 65536 fail.
  EXPECT_TRUE(validate(kCheckTCP.schema(), "port", Value(65535)).empty());
  EXPECT_EQ(
      validate(kCheckTCP.schema(), "port", Value(65536)),
      (std::vector<std::string>{"Invalid port specified (65536): maximum value must be 65535"}));
  // A connection to port 0 can never be made.
  EXPECT_EQ(validate(kCheckTCP.schema(), "port", Value(0)),
            (std::vector<std::string>{"Invalid port specified (0): minimum value must be 1"}));
  EXPECT_TRUE(validate(kCheckTCP.schema(), "port", Value(1)).empty());
}

}  // namespace
}  // namespace quorvane
