/*
 * Checks which proxy a request would go through, given a target and a set of environment
 * variables, and how credentials become a header value. Each row of the table holds a made-up
 * environment, a target and the expected outcome as one string. The parameterized test turns the
 * environment into a lookup function, calls ProxyFor with it and compares the answer in that same
 * string form. Since the lookup reads just the row's map, proxy variables set on the machine
 * running the tests have no influence.
 */
#include "api/proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace api::transport {
namespace {

struct ProxyCase {
  std::string name;
  // Names are matched exactly, so HTTPS_PROXY and https_proxy are two separate entries; a name
  // left out counts as unset.
  std::map<std::string, std::string> env;
  std::string scheme, host;
  uint16_t port;
  std::string want;  // "host:port" of the proxy, "" for direct, "error: ..." for a failure start
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ProxyCase; failures then show the row's name instead of its raw bytes.
void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

class ProxyForTest : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyForTest, ChoosesLikeGo) {
  const ProxyCase& c = GetParam();
  // Holding c by reference is enough: the parameter outlives the test body, and env is used only
  // within it.
  Getenv env = [&c](const char* name) -> std::optional<std::string> {
    auto it = c.env.find(name);
    if (it == c.env.end()) return std::nullopt;
    return it->second;
  };
  auto got = ProxyFor(c.scheme, c.host, c.port, env);
  // rfind with start position 0 can match only at the beginning, so this is a prefix test.
  if (c.want.rfind("error: ", 0) == 0) {
    ASSERT_FALSE(got.ok());
    // substr(7) drops "error: ", and the rest need only begin the message. For BadPort the message
    // must start with "invalid proxy address" and may go on with details.
    EXPECT_EQ(got.status().message().rfind(c.want.substr(7), 0), 0u) << got.status().message();
    return;
  }
  // Stops here on failure, because the next line reads the value inside got.
  ASSERT_TRUE(got.ok()) << got.status().message();
  // Two layers are opened: the result, then the optional proxy in it. No proxy gives "", which
  // stands for a direct connection; host "bare" with port 80 gives "bare:80".
  std::string shown = got->has_value() ? (*got)->host + ":" + std::to_string((*got)->port) : "";
  EXPECT_EQ(shown, c.want);
}

// The two proxies differ in host and port, so the outcome shows which variable was used: "ps:3128"
// for HTTPS_PROXY, "p:8080" for HTTP_PROXY.
const std::map<std::string, std::string> kBoth = {{"HTTPS_PROXY", "http://ps:3128"},
                                                  {"HTTP_PROXY", "http://p:8080"}};

// Takes env by value, so kBoth itself is never changed and rows can't affect each other; an
// existing k would be overwritten.
std::map<std::string, std::string> With(std::map<std::string, std::string> env, std::string k,
                                        std::string v) {
  env[k] = v;
  return env;
}

INSTANTIATE_TEST_SUITE_P(
    Environment, ProxyForTest,
    ::testing::Values(
        ProxyCase{"NoSetting", {}, "https", "api.example.com", 443, ""},
        ProxyCase{"HttpsUsesHttpsProxy", kBoth, "https", "api.example.com", 443, "ps:3128"},
        ProxyCase{"HttpUsesHttpProxy", kBoth, "http", "api.example.com", 80, "p:8080"},
        ProxyCase{"LowerCaseNames",
                  {{"https_proxy", "ls:1"}, {"http_proxy", "l:2"}},
                  "https",
                  "a.example.com",
                  443,
                  "ls:1"},
        ProxyCase{"UpperCaseWins",
                  {{"HTTPS_PROXY", "u:1"}, {"https_proxy", "l:2"}},
                  "https",
                  "a.example.com",
                  443,
                  "u:1"},
        ProxyCase{"NoSchemeMeansHttpAndPort80",
                  {{"HTTPS_PROXY", "bare"}},
                  "https",
                  "a.b",
                  443,
                  "bare:80"},
        ProxyCase{"UserInfoAndPathIgnoredForTheAddress",
                  {{"HTTPS_PROXY", "http://u:p%40@px:9/x"}},
                  "https",
                  "a.b",
                  443,
                  "px:9"},
        ProxyCase{"CGIIgnoresUpperHttpProxy",
                  {{"HTTP_PROXY", "p:1"}, {"REQUEST_METHOD", "GET"}},
                  "http",
                  "a.b",
                  80,
                  ""},
        ProxyCase{"LocalhostNeverProxied", kBoth, "https", "LocalHost", 443, ""},
        ProxyCase{"LoopbackV4NeverProxied", kBoth, "http", "127.8.0.1", 80, ""},
        ProxyCase{"LoopbackV6NeverProxied", kBoth, "https", "::1", 443, ""},
        ProxyCase{"Star", With(kBoth, "NO_PROXY", "*"), "https", "a.b", 443, ""},
        ProxyCase{"DomainMatchesItselfAndSubdomains", With(kBoth, "NO_PROXY", "x.org, example.com"),
                  "https", "api.example.com", 443, ""},
        ProxyCase{"DomainMatchesItself", With(kBoth, "no_proxy", "example.com"), "https",
                  "EXAMPLE.com", 443, ""},
        ProxyCase{"DomainIsNoSuffixOfAnotherName", With(kBoth, "NO_PROXY", "example.com"), "https",
                  "notexample.com", 443, "ps:3128"},
        ProxyCase{"LeadingDotSubdomainsOnly", With(kBoth, "NO_PROXY", ".example.com"), "https",
                  "example.com", 443, "ps:3128"},
        ProxyCase{"LeadingDotMatchesSubdomain", With(kBoth, "NO_PROXY", ".example.com"), "https",
                  "a.example.com", 443, ""},
        ProxyCase{"StarDotSubdomainsOnly", With(kBoth, "NO_PROXY", "*.example.com"), "https",
                  "example.com", 443, "ps:3128"},
        ProxyCase{"PortMustMatch", With(kBoth, "NO_PROXY", "example.com:8443"), "https",
                  "example.com", 443, "ps:3128"},
        ProxyCase{"PortMatches", With(kBoth, "NO_PROXY", "example.com:8443"), "https",
                  "example.com", 8443, ""},
        ProxyCase{"IPAddress", With(kBoth, "NO_PROXY", "10.1.2.3"), "http", "10.1.2.3", 80, ""},
        ProxyCase{"IPAddressWithPort", With(kBoth, "NO_PROXY", "[2001:db8::1]:80"), "http",
                  "2001:db8::1", 80, ""},
        ProxyCase{"CIDR", With(kBoth, "NO_PROXY", "10.0.0.0/8"), "https", "10.9.9.9", 443, ""},
        ProxyCase{"OutsideCIDR", With(kBoth, "NO_PROXY", "10.0.0.0/8"), "https", "11.0.0.1", 443,
                  "ps:3128"},
        ProxyCase{"UnsupportedScheme",
                  {{"HTTPS_PROXY", "socks5://s:1080"}},
                  "https",
                  "a.b",
                  443,
                  "error: proxy scheme \"socks5\" is not supported"},
        ProxyCase{"BadPort",
                  {{"HTTPS_PROXY", "http://s:99999"}},
                  "https",
                  "a.b",
                  443,
                  "error: invalid proxy address"}),
    [](const ::testing::TestParamInfo<ProxyCase>& info) { return info.param.name; });

// The 19 input bytes make six groups of three and one byte over, so the 28-character result ends
// in two padding signs.
TEST(BasicAuthorizationTest, Base64OfUserAndPassword) {
  EXPECT_EQ(BasicAuthorization("Aladdin:open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

}  // namespace
}  // namespace api::transport
