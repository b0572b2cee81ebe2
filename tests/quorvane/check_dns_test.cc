/*
 * Runs the dns check type through writing, validation, reading and hashing. The four attributes
 * map one to one to config keys of the same name, so the tables compare whole maps instead of
 * picked keys. The hash test closes the circle by showing that a block built from defaults and one
 * spelled out by hand are the same set element.
 */
#include <gtest/gtest.h>

#include "check_type_test_util.h"

namespace quorvane {
namespace {

using framework::Value;
using namespace testing_util;

TEST(DNSWriter, DefaultsAndGivenValues) {
  struct Case {
    Value::Map given;
    configMap want;
  };
  // With just a query, the writer sends the defaults too. The nameserver default "%[target]" goes
  // out as it stands and isn't replaced by the check's target "t.example".
  const Case cases[] = {
      {{{"query", Value("example.com")}},
       {{"ctype", "IN"}, {"nameserver", "%[target]"}, {"query", "example.com"}, {"rtype", "A"}}},
      {{{"query", Value("example.com")},
        {"ctype", Value("CH")},
        {"nameserver", Value("ns1.example.com")},
        {"rtype", Value("MX")}},
       {{"ctype", "CH"},
        {"nameserver", "ns1.example.com"},
        {"query", "example.com"},
        {"rtype", "MX"}}},
  };
  for (const Case& tc : cases) {
    written w = runWriter(kCheckDNS, tc.given, "t.example");
    ASSERT_TRUE(w.status.ok());
    EXPECT_EQ(w.check.Type, "dns");
    EXPECT_EQ(w.check.Target, "t.example");
    // Equality of the full map also fails on a key that shouldn't have been written.
    EXPECT_EQ(w.config(), tc.want);
  }
}

TEST(DNSSchema, Validators) {
  const framework::SchemaMap& attrs = elementAttributes(kCheckDNS.schema());
  struct Case {
    const char* attr;
    Value v;
    std::string wantError;  // a part of it; "" when the value passes
  };
  // An empty query and values outside the accepted lists are refused; "PTR" is an accepted rtype,
  // "SRV" is not.
  const Case cases[] = {
      {"query", Value(""), "query"},   {"query", Value("example.com"), ""},
      {"rtype", Value("PTR"), ""},     {"rtype", Value("SRV"), "rtype"},
      {"ctype", Value("XX"), "ctype"},
  };
  for (const Case& tc : cases) {
    std::string err = validationError(attrs.at(tc.attr), tc.v);
    if (tc.wantError.empty()) {
      EXPECT_EQ(err, "") << tc.attr;
    } else {
      EXPECT_NE(err.find(tc.wantError), std::string::npos) << err;
    }
  }
}

TEST(DNSReader, Table) {
  struct Case {
    configMap config;
    Value::Map want;
  };
  // The "extra" key is dropped without an error. Keys missing from the config come back as empty
  // text, not as the schema's defaults.
  const Case cases[] = {
      {{{"ctype", "IN"},
        {"nameserver", "%[target]"},
        {"query", "q"},
        {"rtype", "A"},
        {"extra", "1"}},
       {{"ctype", Value("IN")},
        {"nameserver", Value("%[target]")},
        {"query", Value("q")},
        {"rtype", Value("A")}}},
      // No "rtype": the element holds none (stored as empty text).
      {{{"query", "q"}},
       {{"ctype", Value("")},
        {"nameserver", Value("")},
        {"query", Value("q")},
        {"rtype", Value("")}}},
  };
  for (const Case& tc : cases) {
    readBack r = runReader(kCheckDNS.reader, "dns", "dns", tc.config);
    ASSERT_TRUE(r.status.ok()) << r.status.message();
    EXPECT_EQ(r.element, tc.want);
    // An unknown key isn't logged either.
    EXPECT_TRUE(r.logLines.empty());
  }
}

TEST(DNSHash, CanonicalText) {
  Value e(Value::Map{{"ctype", Value("IN")},
                     {"nameserver", Value(" %[target] ")},
                     {"query", Value("example.com")},
                     {"rtype", Value("A")}});
  // The values are joined without separators in the order ctype, nameserver, query, rtype. The
  // spaces around "%[target]" are trimmed first, so padding doesn't change the identity.
  EXPECT_EQ(kCheckDNS.hash(e), framework::HashString("IN%[target]example.comA"));
  // The element read back has the identity of the element configured.
  Value planned = planElement(kCheckDNS.schema(), {{"query", Value("example.com")}});
  EXPECT_EQ(kCheckDNS.hash(planned), kCheckDNS.hash(e));
}

}  // namespace
}  // namespace quorvane
