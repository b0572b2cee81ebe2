// The masking rule for log lines and error texts: what it hides, and that the
// rest of a line stays exactly as it was.
#include "base/mask.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format.h"

namespace qv {
namespace {

struct MaskCase {
  std::string name;
  std::string in;
  std::string want;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class MaskTest : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskTest, MasksOnlyTheSecretParts) {
  EXPECT_EQ(MaskSecrets(GetParam().in), GetParam().want);
  // Masking twice changes nothing more.
  EXPECT_EQ(MaskSecrets(GetParam().want), GetParam().want);
}

const MaskCase kCases[] = {
    {"NoSecretUnchanged", R"({ "b": 1,  "a": [ "x" ], "url": "https://h/p?q=1" })",
     R"({ "b": 1,  "a": [ "x" ], "url": "https://h/p?q=1" })"},
    {"SecretKeysAnyCase",
     R"({"auth_password":"p1","Api_Key":"k1","SNMP_Community":"c1","acl_token":"t1","n":1})",
     R"({"auth_password":"********","Api_Key":"********","SNMP_Community":"********","acl_token":"********","n":1})"},
    {"PassphraseSecretCredential",
     R"({"privacy_passphrase": "pp", "api_secret": "s", "credentials": "c"})",
     R"({"privacy_passphrase": "********", "api_secret": "********", "credentials": "********"})"},
    {"NumberBoolAndObjectValues", R"({"z":1,"Token":{"x":1},"api_key":42,"secret":true,"a":2})",
     R"({"z":1,"Token":"********","api_key":"********","secret":"********","a":2})"},
    {"NullLeftAlone", R"({"password":null})", R"({"password":null})"},
    {"ServiceOwnSecrets",
     R"({"reverse:secret_key":"rk","submission_url":"https://h/module/httptrap/u/s9","webhook_url":"https://h/w/t0k"})",
     R"({"reverse:secret_key":"********","submission_url":"********","webhook_url":"********"})"},
    {"AuthenticationHeaders",
     R"({"Authorization":"Bearer b1","Cookie":"sid=c2","X-Consul-Token":"x3","Proxy-Authorization":"Basic p4","Accept":"json"})",
     R"({"Authorization":"********","Cookie":"********","X-Consul-Token":"********","Proxy-Authorization":"********","Accept":"json"})"},
    // A header member's value, whatever the header is called (the read after an
    // import logs it before its value is known to be secret).
    {"HeaderConfigKeys",
     R"({"header_Authorization":"Bearer b1","header_X-Session":"s2","headers":1,"url":"u"})",
     R"({"header_Authorization":"********","header_X-Session":"********","headers":1,"url":"u"})"},
    {"HeaderConfigKeysGoQuoted", R"(map[config.Key]string{"header_X-Probe":"s3", "port":"80"})",
     R"(map[config.Key]string{"header_X-Probe":"********", "port":"80"})"},
    {"EmbeddedJSONText", R"({"contact_info":"{\"service_key\":\"sk9\",\"team\":\"t\"}"})",
     R"({"contact_info":"{\"service_key\":\"********\",\"team\":\"t\"}"})"},
    {"DoublyQuotedJSON", R"(x ("{\"info\":\"{\\\"api_key\\\":\\\"v1\\\"}\"}") y)",
     R"(x ("{\"info\":\"{\\\"api_key\\\":\\\"********\\\"}\"}") y)"},
    {"GoQuotedMap",
     R"([ERROR]: PROVIDER BUG: API Config not empty: map[config.Key]string{"password":"p1", "port":"6379"})",
     R"([ERROR]: PROVIDER BUG: API Config not empty: map[config.Key]string{"password":"********", "port":"6379"})"},
    {"URLPasswordKeepsUser", R"({"url":"https://user:s3cret@h.example:8443/x?y=1"})",
     R"({"url":"https://user:********@h.example:8443/x?y=1"})"},
    {"URLLoneUserIsMasked", "GET https://t0ken@h/x", "GET https://********@h/x"},
    {"URLInQuotedJSON", R"(("{\"url\":\"https://user:s3cret@h/p\"}"))",
     R"(("{\"url\":\"https://user:********@h/p\"}"))"},
    {"URLAlreadyRedacted", "GET \"http://ops:xxxxx@127.0.0.1:1/v2\"",
     "GET \"http://ops:xxxxx@127.0.0.1:1/v2\""},
    {"URLQueryToken", "https://h/hook?token=abc&x=1", "https://h/hook?token=********&x=1"},
    {"KeyValueDSN", R"({"dsn":"user=u password=pw1 host=db dbname=d"})",
     R"({"dsn":"user=u password=******** host=db dbname=d"})"},
    {"KeyValueDSNQuoted", "host=db password='p w' user=u", "host=db password='********' user=u"},
    {"PostgresURLDSN", R"({"dsn":"postgres://u:pw2@db:5432/d?sslmode=disable"})",
     R"({"dsn":"postgres://u:********@db:5432/d?sslmode=disable"})"},
    {"MySQLDSN", R"({"dsn":"u:pw3@tcp(db:3306)/d"})", R"({"dsn":"u:********@tcp(db:3306)/d"})"},
    {"ProseUntouched", "API response code 404: missing; key: required; at 12:30 mail a@b.c",
     "API response code 404: missing; key: required; at 12:30 mail a@b.c"},
    {"ErrorQuotedValueBeforeColon", R"(parse "https://u:pw@h:x": invalid port)",
     R"(parse "https://u:********@h:x": invalid port)"},
    {"CutInsideASecret", R"(cut "password": "abc)", R"(cut "password": "********")"},
    {"Empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, MaskTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(MaskTest, GoQuotingRoundTripsOtherEscapes) {
  // A changed quoted text is quoted again; escapes it did not need to touch stay readable.
  std::string in = GoQuote("line1\n{\"password\":\"p\",\"t\":\"\\u00e9\"}");
  std::string got = MaskSecrets(in);
  EXPECT_EQ(got, GoQuote("line1\n{\"password\":\"********\",\"t\":\"\\u00e9\"}"));
}

TEST(MaskTest, SecretKeyNames) {
  for (const char* k :
       {"password", "AUTH_PASSPHRASE", "secret", "acl_token", "api_key", "community", "credential",
        "Authorization", "Cookie", "webhook_url", "header_X-Session", "HEADER_Host"}) {
    EXPECT_TRUE(IsSecretKey(k)) << k;
  }
  for (const char* k :
       {"url", "dsn", "host", "port", "auth_user", "headers", "name", "x_header_y", "header_"}) {
    EXPECT_FALSE(IsSecretKey(k)) << k;
  }
}

// Texts remembered as secret (the values of sensitive attributes) are masked
// wherever they appear, whatever the key beside them.
class RememberedValueTest : public testing::TestWithParam<MaskCase> {
 protected:
  void SetUp() override {
    for (const char* v :
         {"ProbeSig7x", "sig", "Sig7", "Sig7xLonger", "q\"uo/te", "****", "caf\xc3\xa9-key"}) {
      RememberSecretValue(v);
    }
  }
  void TearDown() override { ForgetSecretValuesForTesting(); }
};

TEST_P(RememberedValueTest, MasksTheValueWherever) {
  EXPECT_EQ(MaskSecrets(GetParam().in), GetParam().want);
  EXPECT_EQ(MaskSecrets(GetParam().want), GetParam().want);
}

const MaskCase kRememberedCases[] = {
    {"UnderAnyKey", R"({"X-Probe-Sig":"ProbeSig7x","X-Trace":"on"})",
     R"({"X-Probe-Sig":"********","X-Trace":"on"})"},
    {"InProse", "sending ProbeSig7x now", "sending ******** now"},
    {"InsideALongerWord", "xProbeSig7xy", "x********y"},
    {"LongerOfTwoThatBeginAlike", "Sig7xLonger and Sig7", "******** and ********"},
    {"OverlappingValuesAsOneSpan", "ProbeSig7xLonger!", "********!"},
    {"ShortTextsAreNotRemembered", "sig is a word", "sig is a word"},
    {"StarsAloneAreNotRemembered", "a **** b", "a **** b"},
    {"WrittenWithEscapes", R"({"h":"q\"uo\/te"})", R"({"h":"********"})"},
    {"QuotedTwice", R"(msg "{\"h\":\"q\\\"uo/te\"}")", R"(msg "{\"h\":\"********\"}")"},
    {"JSONUnicodeEscape", R"({"h":"caf\u00e9-key"})", R"({"h":"********"})"},
    {"NextToTheKeyRule", R"({"password":"x","n":"ProbeSig7x"})",
     R"({"password":"********","n":"********"})"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RememberedValueTest, testing::ValuesIn(kRememberedCases),
                         [](const auto& info) { return info.param.name; });

TEST(RememberedValuesTest, ManyAtOnce) {
  std::string text;
  for (int i = 0; i < 5000; ++i) {
    std::string v = "secret-value-" + std::to_string(i);
    RememberSecretValue(v);
    if (i % 1000 == 0) text += v + " ";
  }
  EXPECT_EQ(MaskSecrets(text), "******** ******** ******** ******** ******** ");
  ForgetSecretValuesForTesting();
  EXPECT_EQ(MaskSecrets("secret-value-1"), "secret-value-1");
}

}  // namespace
}  // namespace qv
