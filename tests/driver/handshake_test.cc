/*
 * Builds a plugin's handshake line and parses it back, then checks refusal of malformed lines and
 * the choice of protocol version.
 */
#include <gtest/gtest.h>

#include "framework/plugin_handshake.h"
#include "framework/plugin_tls.h"

namespace {

TEST(Handshake, LineRoundTripsWithCertificate) {
  auto cert = framework::MakeSelfSignedCert(framework::CertCurve::kP256, false);
  // The certificate bytes are read through this result below, so a failure has to stop here.
  ASSERT_TRUE(cert.ok()) << cert.status().message();
  std::string line = framework::HandshakeLine(5, "unix", "/tmp/p/plugin.sock", cert->cert_der);
  EXPECT_EQ(line.rfind("1|5|unix|/tmp/p/plugin.sock|grpc|", 0), 0u);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('='), std::string::npos) << "padding breaks older clients";
  auto hs = framework::ParseHandshakeLine(line);
  ASSERT_TRUE(hs.ok()) << hs.status().message();
  EXPECT_EQ(hs->core_version, 1);
  EXPECT_EQ(hs->app_version, 5);
  EXPECT_EQ(hs->address, "/tmp/p/plugin.sock");
  EXPECT_EQ(hs->protocol, "grpc");
  // The certificate is written without "=" padding, yet must decode to the same bytes.
  EXPECT_EQ(hs->cert_der, cert->cert_der);
}

TEST(Handshake, MalformedLinesAreRefused) {
  EXPECT_FALSE(framework::ParseHandshakeLine("hello world").ok());
  // The field count is right here; "x" is no version number.
  EXPECT_FALSE(framework::ParseHandshakeLine("x|5|unix|/p|grpc|").ok());
}

// Five is the answer for a list that offers it second and for no list at all (null).
TEST(Handshake, AnswersProtocolFive) {
  EXPECT_EQ(framework::NegotiateProtocol("5"), 5);
  EXPECT_EQ(framework::NegotiateProtocol("6,5"), 5);
  EXPECT_EQ(framework::NegotiateProtocol(nullptr), 5);
}

}  // namespace
