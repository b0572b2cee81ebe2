/*
 * Pins how URL text is split into scheme, host, path and opaque rest, which texts are refused with
 * which message, and how a percent-encoded path is decoded on its own.
 */
#include "quorvane/url.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// The scheme is lower-cased while the host keeps its case and port. User info is left out of the
// host, and the path is decoded: "p%20q" gives "p q". Without "//" a bare name is all path.
TEST(ParseURL, Parts) {
  struct Case {
    const char* in;
    const char* scheme;
    const char* host;
    const char* path;
  } cases[] = {
      {"https://example.com/v2/x?y=1#f", "https", "example.com", "/v2/x"},
      {"HTTP://Example.com:8080", "http", "Example.com:8080", ""},
      {"http://user:pw@host/p%20q", "http", "host", "/p q"},
      {"http://[::1]:80/", "http", "[::1]:80", "/"},
      {"example.com", "", "", "example.com"},
      {"//host/path", "", "host", "/path"},
      {"ftp://files.example.com", "ftp", "files.example.com", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    auto u = parseURL(c.in);
    ASSERT_TRUE(u.ok()) << c.in << ": " << u.status().message();
    EXPECT_EQ(u->scheme, c.scheme) << c.in;
    EXPECT_EQ(u->host, c.host) << c.in;
    EXPECT_EQ(u->path, c.path) << c.in;
  }
}

TEST(ParseURL, OpaqueAfterScheme) {
  // "host:8080" reads as scheme "host" with an opaque rest: no host at all.
  auto u = parseURL("example.com:8080");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->scheme, "example.com");
  EXPECT_EQ(u->opaque, "8080");
  EXPECT_EQ(u->host, "");
}

// Messages repeat the input as given, even with a newline in it.
TEST(ParseURL, Errors) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"://x", "parse ://x: missing protocol scheme"},
      {"http://a b.com/", "parse http://a b.com/: invalid character \" \" in host name"},
      {"http://host/%zz", "parse http://host/%zz: invalid URL escape \"%zz\""},
      {"http://host:port/", "parse http://host:port/: invalid port \":port\" after host"},
      {"http://[::1/", "parse http://[::1/: missing ']' in host"},
      {"a\nb", "parse a\nb: net/url: invalid control character in URL"},
      {"1a:b", "parse 1a:b: first path segment in URL cannot contain colon"},
  };
  for (const auto& c : cases) {
    auto u = parseURL(c.in);
    ASSERT_FALSE(u.ok()) << c.in;
    EXPECT_EQ(u.status().message(), c.want);
  }
}

TEST(PathUnescape, Segments) {
  EXPECT_EQ(*pathUnescape("%2Fcheck_bundle%2F12"), "/check_bundle/12");
  // A plus sign stays a plus; only percent escapes are decoded.
  EXPECT_EQ(*pathUnescape("a+b"), "a+b");
  // An escape needs two hex digits, and "%4" has one.
  auto bad = pathUnescape("/x/%4");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.status().message(), "invalid URL escape \"%4\"");
}

}  // namespace
}  // namespace quorvane
