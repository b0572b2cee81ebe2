// The plugin host's start-up contract: the magic cookie, the protocol version
// negotiation and the handshake line the plugin prints on standard output.
//
// Pure functions over their inputs; thread-safe; no failure beyond the Status
// of ParseHandshakeLine.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace framework {

inline constexpr char kMagicCookieKey[] = "TF_PLUGIN_MAGIC_COOKIE";
inline constexpr char kMagicCookieValue[] =
    "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";
inline constexpr int kCoreProtocolVersion = 1;
inline constexpr int kProviderProtocolVersion = 5;

// The message printed when the plugin is run by hand instead of by Terraform.
std::string MagicCookieHint();

// The app protocol to answer with, given PLUGIN_PROTOCOL_VERSIONS (a comma list,
// or null when unset): 5 whenever it is offered. When it is not, the answer is
// still 5 and the client refuses it with its own message.
int NegotiateProtocol(const char* offered);

// "1|5|unix|/path|grpc|CERT": CERT is the unpadded base64 of the DER
// certificate, empty without TLS.
std::string HandshakeLine(int app_version, std::string_view network, std::string_view address,
                          std::string_view cert_der);

struct Handshake {
  int core_version = 0;
  int app_version = 0;
  std::string network;
  std::string address;
  std::string protocol;
  std::string cert_der;  // empty without TLS
};

// Parses a handshake line the way the plugin client does (whitespace trimmed,
// six fields, certificate decoded only when present).
qv::Result<Handshake> ParseHandshakeLine(std::string_view line);

}  // namespace framework
