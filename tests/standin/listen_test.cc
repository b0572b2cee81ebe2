// Where the stand-in may listen: loopback only, unless explicitly allowed.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "standin/listen_address.h"
#include "standin/server.h"

namespace standin {
namespace {

TEST(ListenAddressTest, Parses) {
  struct Case {
    const char* text;
    const char* host;
    int port;
  };
  // A missing port reads as 0. IPv6 with a port is written in brackets, which are not part of the
  // host.
  for (const Case& c :
       {Case{"127.0.0.1:0", "127.0.0.1", 0}, Case{"127.0.0.1:8080", "127.0.0.1", 8080},
        Case{"[::1]:99", "::1", 99}, Case{"::1", "::1", 0}, Case{"localhost", "localhost", 0}}) {
    auto a = ParseListenAddress(c.text);
    ASSERT_TRUE(a.ok()) << c.text << ": " << a.status().message();
    EXPECT_EQ(a->host, c.host) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
  }
  // A colon with no port after it is an error, though leaving out both is not. 70000 is above
  // 65535, the highest TCP port.
  for (const char* bad : {"", ":80", "127.0.0.1:", "127.0.0.1:x", "127.0.0.1:70000", "[::1"}) {
    EXPECT_FALSE(ParseListenAddress(bad).ok()) << bad;
  }
}

TEST(ListenAddressTest, LoopbackHosts) {
  for (const char* yes : {"127.0.0.1", "127.8.9.10", "::1", "localhost"}) {
    EXPECT_TRUE(IsLoopbackHost(yes)) << yes;
  }
  for (const char* no :
       {"0.0.0.0", "::", "10.0.0.1", "128.0.0.1", "example.invalid", "127.0.0.1.nip"}) {
    EXPECT_FALSE(IsLoopbackHost(no)) << no;
  }
}

TEST(ListenAddressTest, ServerRefusesNonLoopbackAndEmptyToken) {
  ServerOptions options;
  // The token is set so that the host is the one thing to refuse.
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
  // An object with the single key gadget; the error has to name that key.
  options.seed = Json{{"gadget", Json::array()}};
  Server server(options);
  auto started = server.Start();
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.status().message().find("gadget"), std::string::npos);
}

// With a certificate and key the stand-in serves https; one that does not load is refused.
TEST(ListenAddressTest, ServesTLSWithACertificate) {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/qv-standin-tls-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string make = "cd " + dir +
                           " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem "
                           "-days 2 -subj /CN=127.0.0.1 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ServerOptions options;
  options.token = "t";
  options.tls_cert = dir + "/c.pem";
  options.tls_key = dir + "/k.pem";
  Server server(options);
  auto port = server.Start();
  ASSERT_TRUE(port.ok()) << port.status().message();
  EXPECT_EQ(server.BaseUrl(), "https://127.0.0.1:" + std::to_string(*port) + "/v2");
  httplib::SSLClient client("127.0.0.1", *port);
  // The certificate is self-signed, so verifying it would fail the request.
  client.enable_server_certificate_verification(false);
  auto reply = client.Get("/v2/user/current", {{"X-Quorvane-Auth-Token", "t"}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  server.Stop();

  // The certificate still exists; the key path alone is wrong.
  options.tls_key = dir + "/missing.pem";
  Server broken(options);
  auto refused = broken.Start();
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.status().message().find("cannot serve TLS"), std::string::npos);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace standin
