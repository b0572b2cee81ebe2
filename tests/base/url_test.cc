/*
 * Runs ParseURL over tables of inputs and compares the outcome, flattened to one line of text by a
 * helper, for each strictness level. A success becomes "name=value" pairs and a failure its exact
 * message, so one string comparison covers both. The main table states the result for the loosest
 * reading first and lets the stricter columns refer back to it. The remaining tests cover the
 * proxy rules, the normalized text, host and port splitting, the two unescaping functions and the
 * hiding of passwords.
 */
#include "base/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// The parts a parse gave, the empty ones left out ("host=" stands for an
// empty authority), or "error: " and the message.
std::string Parts(const Result<URL>& got) {
  // A failed result holds no URL, so this return has to come before the dereference below.
  if (!got.ok()) return "error: " + got.status().message();
  const URL& u = *got;
  std::string out;
  // The caller decides whether a part is present, so a part can be printed with an empty value.
  // The space goes in front of every part but the first, which leaves none at the end for the
  // expected strings to carry.
  auto add = [&out](const char* name, const std::string& v, bool present) {
    if (!present) return;
    if (!out.empty()) out += ' ';
    out += std::string(name) + "=" + v;
  };
  add("scheme", u.scheme, !u.scheme.empty());
  add("opaque", u.opaque, !u.opaque.empty());
  add("user", u.user, u.has_user);
  add("host", u.host, u.has_authority);
  add("port", u.port, !u.port.empty());
  add("path", u.path, !u.path.empty());
  add("query", u.raw_query, !u.raw_query.empty());
  add("fragment", u.fragment, !u.fragment.empty());
  return out;
}

// One input with its expected Parts() text per strictness. An empty string is a real expectation
// (the empty input parses to no parts), so a column that repeats its neighbour needs the separate
// mark "=".
struct Case {
  std::string in;
  // What each strictness gives: kParts, kRequest, kValidator.
  std::string parts, request, validator;
};

// "=": the same as the column before.
const std::vector<Case> kCases = {
    // The structure, alike under every strictness.
    {"https://example.com/v2/x?y=1#f",
     "scheme=https host=example.com path=/v2/x query=y=1 fragment=f", "=", "="},
    {"HTTP://Example.com:8080", "scheme=http host=Example.com port=8080", "=", "="},
    {"http://user:pw@host/p%20q", "scheme=http user=user:pw host=host path=/p%20q", "=", "="},
    {"http://u@p@h/", "scheme=http user=u@p host=h path=/", "=", "="},
    {"example.com", "path=example.com", "=", "="},
    {"example.com:8080", "scheme=example.com opaque=8080", "=", "="},
    {"//host/path", "host=host path=/path", "=", "="},
    {"///x", "path=///x", "=", "="},
    {"http:///x", "scheme=http host= path=/x", "=", "="},
    {"http://h?a=1/b", "scheme=http host=h query=a=1/b", "=", "="},
    {"", "", "=", "="},
    {"://x", "error: parse \"://x\": missing protocol scheme", "=",
     "error: parse ://x: missing protocol scheme"},

    // Brackets and ports.
    {"http://[::1]:80/", "scheme=http host=::1 port=80 path=/", "=", "="},
    {"https://[2001:db8::1]/p", "scheme=https host=2001:db8::1 path=/p", "=", "="},
    {"https://h:/p", "scheme=https host=h path=/p", "=", "="},
    {"http://h:99999/", "scheme=http host=h port=99999 path=/", "=", "="},
    {"http://[::1/", "error: parse \"http://[::1/\": missing ']' in host", "=",
     "error: parse http://[::1/: missing ']' in host"},
    {"http://[::1]x/", "error: parse \"http://[::1]x/\": invalid port \"x\" after host", "=",
     "error: parse http://[::1]x/: invalid port \"x\" after host"},
    // The service's parser closes a bracket at the last "]".
    {"http://[::1]]:80/", "error: parse \"http://[::1]]:80/\": invalid port \"]:80\" after host",
     "=", "scheme=http host=::1] port=80 path=/"},
    {"http://host:port/", "error: parse \"http://host:port/\": invalid port \":port\" after host",
     "=", "error: parse http://host:port/: invalid port \":port\" after host"},
    {"http://[fe80::1%25en0]:8080/", "scheme=http host=fe80::1%25en0 port=8080 path=/", "=", "="},

    // Hosts: the client takes name characters only, the service's parser
    // escapes only for bytes above 0x7F.
    {"http://a b.com/", "scheme=http host=a b.com path=/",
     "error: parse \"http://a b.com/\": invalid character \" \" in host name",
     "error: parse http://a b.com/: invalid character \" \" in host name"},
    {"http://a:b:80/", "scheme=http host=a:b port=80 path=/",
     "error: parse \"http://a:b:80/\": invalid character \":\" in host name",
     "scheme=http host=a:b port=80 path=/"},
    {"http://a<b/", "scheme=http host=a<b path=/",
     "error: parse \"http://a<b/\": invalid character \"<\" in host name",
     "scheme=http host=a<b path=/"},
    {"http://h%41/", "scheme=http host=h%41 path=/", "=",
     "error: parse http://h%41/: invalid URL escape \"%41\""},
    {"http://h%zz/", "scheme=http host=h%zz path=/",
     "error: parse \"http://h%zz/\": invalid URL escape \"%zz\"",
     "error: parse http://h%zz/: invalid URL escape \"%zz\""},
    {"http://h%C3%A9/", "scheme=http host=h%C3%A9 path=/", "=", "="},
    {"http://[fe80::%41%25en0]/", "scheme=http host=fe80::%41%25en0 path=/", "=",
     "error: parse http://[fe80::%41%25en0]/: invalid URL escape \"%41\""},
    {"http://[fe80::1%25%41]/", "scheme=http host=fe80::1%25%41 path=/", "=", "="},

    // User info: taken as written by the client, RFC 3986's by the service's parser.
    {"http://a b@h/", "scheme=http user=a b host=h path=/", "=",
     "error: parse http://a b@h/: net/url: invalid userinfo"},
    {"http://u:p%zz@h/", "scheme=http user=u:p%zz host=h path=/", "=",
     "error: parse http://u:p%zz@h/: invalid URL escape \"%zz\""},
    {"http://u%4:p@h/", "scheme=http user=u%4:p host=h path=/", "=",
     "error: parse http://u%4:p@h/: invalid URL escape \"%4\""},

    // Control characters, escapes and their order.
    {"a\nb", "path=a\nb", "error: parse \"a\\nb\": invalid control character in URL",
     "error: parse a\nb: net/url: invalid control character in URL"},
    {"http://h/#a\nb", "scheme=http host=h path=/ fragment=a\nb",
     "error: parse \"http://h/#a\\nb\": invalid control character in URL",
     "scheme=http host=h path=/ fragment=a\nb"},
    {"http://host/%zz", "scheme=http host=host path=/%zz",
     "error: parse \"http://host/%zz\": invalid URL escape \"%zz\"",
     "error: parse http://host/%zz: invalid URL escape \"%zz\""},
    {"http://h/#%zz", "scheme=http host=h path=/ fragment=%zz",
     "error: parse \"http://h/#%zz\": invalid URL escape \"%zz\"",
     "error: parse http://h/#%zz: invalid URL escape \"%zz\""},
    {"http://h:x/#%zz", "error: parse \"http://h:x/#%zz\": invalid port \":x\" after host",
     "error: parse \"http://h:x/#%zz\": invalid URL escape \"%zz\"",
     "error: parse http://h:x/: invalid port \":x\" after host"},
    {"1a:b", "path=1a:b", "error: parse \"1a:b\": first path segment in URL cannot contain colon",
     "error: parse 1a:b: first path segment in URL cannot contain colon"},

    // The client's messages hide a password.
    {"http://ops:pw9@h:x/v2",
     "error: parse \"http://ops:xxxxx@h:x/v2\": invalid port \":x\" after host", "=",
     "error: parse http://ops:pw9@h:x/v2: invalid port \":x\" after host"},
};

TEST(ParseURL, EveryStrictness) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    const std::string& parts = c.parts;
    const std::string& request = c.request == "=" ? parts : c.request;
    const std::string& validator = c.validator == "=" ? request : c.validator;
    EXPECT_EQ(Parts(ParseURL(c.in, URLStrictness::kParts)), parts);
    EXPECT_EQ(Parts(ParseURL(c.in, URLStrictness::kRequest)), request);
    EXPECT_EQ(Parts(ParseURL(c.in, URLStrictness::kValidator)), validator);
  }
}

TEST(ParseURL, TheProxyRulesTakeABareIPv6AddressAsAHost) {
  struct ProxyCase {
    // Here "=" in the last column stands for the proxy column, not for a strictness of the main
    // table.
    std::string in, proxy, parts;
  } cases[] = {
      {"http://::1", "scheme=http host=::1", "scheme=http host=: port=1"},
      {"http://fe80::a/x", "scheme=http host=fe80::a path=/x",
       "error: parse \"http://fe80::a/x\": invalid port \":a\" after host"},
      {"http://px:8080", "scheme=http host=px port=8080", "="},
      {"http://u:p@[::1]:3128", "scheme=http user=u:p host=::1 port=3128", "="},
      {"http://p x:1", "scheme=http host=p x port=1", "="},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Parts(ParseURL(c.in, URLStrictness::kProxy)), c.proxy);
    EXPECT_EQ(Parts(ParseURL(c.in, URLStrictness::kParts)), c.parts == "=" ? c.proxy : c.parts);
  }
}

// Only the scheme changes case in the stored text; host, path and fragment keep theirs, since
// "Api", "V2" and "Top" must survive.
TEST(ParseURL, KeepsTheTextWithItsSchemeInLowerCase) {
  auto u = ParseURL("HTTPS://Api.Example.com/V2#Top", URLStrictness::kRequest);
  // Stops the test on a failed parse, as the lines below read through the result.
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->text, "https://Api.Example.com/V2#Top");
  // host_port is the authority without the user info. It keeps the brackets and port that the host
  // field drops: "u@[::1]:8" gives "[::1]:8", and without a port no colon is added.
  EXPECT_EQ(u->host_port, "Api.Example.com");
  EXPECT_EQ(ParseURL("http://u@[::1]:8/", URLStrictness::kRequest)->host_port, "[::1]:8");
}

// A colon with nothing after it counts as no port, so "h:" and "h" give the same answer. Brackets
// are removed from the host, and the colons inside them never start a port.
TEST(SplitHostPort, BracketsAndPorts) {
  struct HPCase {
    std::string in, host, port, error;
  } cases[] = {
      {"h", "h", "", ""},
      {"h:81", "h", "81", ""},
      {"h:", "h", "", ""},
      {"[::1]", "::1", "", ""},
      {"[::1]:81", "::1", "81", ""},
      {"[::1", "", "", "missing ']' in host"},
      {"h:8a", "", "", "invalid port \":8a\" after host"},
  };
  for (const HPCase& c : cases) {
    SCOPED_TRACE(c.in);
    Result<HostPort> got = SplitHostPort(c.in, URLStrictness::kParts);
    // A row with an error text expects failure, and its host and port cells are not looked at. The
    // continue keeps the loop from reading a value that a failed result does not have.
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.status().message(), c.error);
      continue;
    }
    // ASSERT leaves the whole test, so rows after a wrongly refused input are not run.
    ASSERT_TRUE(got.ok()) << got.status().message();
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->port, c.port);
  }
}

// Unescape returns a plain string and has no way to fail: "%40" turns into "@", but "%zz" and the
// cut-off "%4" are copied through unchanged. Hex digits may be in either case, and "+" stays a
// plus sign instead of becoming a space.
TEST(Unescape, KeepsWhatIsNoEscape) {
  EXPECT_EQ(Unescape("u:p%40ss%zz%4"), "u:p@ss%zz%4");
  EXPECT_EQ(Unescape("a+b%2fc"), "a+b/c");
}

// Unlike Unescape, this one refuses a malformed escape, so callers must check the result before
// using it. The message quotes just the bad escape, "%4", and not the path around it. An escaped
// slash is decoded to a real one, so a path has to be split into segments before this call if the
// difference matters.
TEST(PathUnescape, Segments) {
  EXPECT_EQ(*PathUnescape("%2Fcheck_bundle%2F12"), "/check_bundle/12");
  EXPECT_EQ(*PathUnescape("a+b"), "a+b");
  auto bad = PathUnescape("/x/%4");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.status().message(), "invalid URL escape \"%4\"");
}

// Only a password in the user info of an authority is replaced. The user name stays, a user
// without a password is left alone, an "@" after the path has begun is ordinary text, and "h:pw@x"
// has no "//" and therefore no authority to search.
TEST(RedactedURL, HidesThePasswordOnly) {
  EXPECT_EQ(RedactedURL("http://ops:pw9@h:1/v2"), "http://ops:xxxxx@h:1/v2");
  EXPECT_EQ(RedactedURL("http://ops@h/v2"), "http://ops@h/v2");
  EXPECT_EQ(RedactedURL("http://h/a@b:c"), "http://h/a@b:c");
  EXPECT_EQ(RedactedURL("h:pw@x"), "h:pw@x");
}

}  // namespace
}  // namespace qv
