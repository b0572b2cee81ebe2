// Where the stand-in may listen: loopback only, unless explicitly allowed.
#include <gtest/gtest.h>

#include "standin/listen_address.h"
#include "standin/server.h"

namespace standin {
namespace {

// Checks how listen text splits into host and port, which hosts count as loopback, and that Start
// refuses options it cannot accept. The first two tests feed tables straight to the helper
// functions; the other two build a Server and read the status Start returns.
TEST(ListenAddressTest, Parses) {
  struct Case {
    const char* text;
    const char* host;
    int port;
  };
  // A bracketed IPv6 host may carry a port, so "[::1]:99" gives "::1" and 99; text without a port
  // gives 0.
  for (const Case& c :
       {Case{"127.0.0.1:0", "127.0.0.1", 0}, Case{"127.0.0.1:8080", "127.0.0.1", 8080},
        Case{"[::1]:99", "::1", 99}, Case{"::1", "::1", 0}, Case{"localhost", "localhost", 0}}) {
    auto a = ParseListenAddress(c.text);
    ASSERT_TRUE(a.ok()) << c.text << ": " << a.status().message();
    EXPECT_EQ(a->host, c.host) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
  }
  for (const char* bad : {"", ":80", "127.0.0.1:", "127.0.0.1:x", "127.0.0.1:70000", "[::1"}) {
    EXPECT_FALSE(ParseListenAddress(bad).ok()) << bad;
  }
}

TEST(ListenAddressTest, LoopbackHosts) {
  for (const char* yes : {"127.0.0.1", "127.8.9.10", "::1", "localhost"}) {
    EXPECT_TRUE(IsLoopbackHost(yes)) << yes;
  }
  // 127.0.0.1.nip begins like a loopback address but is a name, so comparing prefixes of the text
  // would not do.
  for (const char* no :
       {"0.0.0.0", "::", "10.0.0.1", "128.0.0.1", "example.invalid", "127.0.0.1.nip"}) {
    EXPECT_FALSE(IsLoopbackHost(no)) << no;
  }
}

TEST(ListenAddressTest, ServerRefusesNonLoopbackAndEmptyToken) {
  ServerOptions options;
  // With a token set, the host is what Start has left to refuse.
  options.token = "t";
  options.host = "0.0.0.0";
  Server server(options);
  auto started = server.Start();
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.status().message().find("not a loopback address"), std::string::npos);

  ServerOptions no_token;
  Server quiet(no_token);
  EXPECT_FALSE(quiet.Start().ok());
}

TEST(ListenAddressTest, BadSeedIsRefused) {
  ServerOptions options;
  options.token = "t";
  options.seed = Json{{"gadget", Json::array()}};
  Server server(options);
  auto started = server.Start();
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.status().message().find("gadget"), std::string::npos);
}

}  // namespace
}  // namespace standin
