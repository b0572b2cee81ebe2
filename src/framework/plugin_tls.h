// Self-signed certificates for the plugin protocol's automatic mutual TLS.
//
// Every call makes a fresh key; nothing is cached, so the functions are
// thread-safe. Failures of the crypto library come back as a Status.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace framework {

enum class CertCurve { kP256, kP521 };

struct SelfSignedCert {
  std::string cert_pem;
  std::string key_pem;  // PKCS#8
  std::string cert_der;
};

// A self-signed certificate for "localhost" (subject CN and SAN DNS:localhost),
// usable for both server and client authentication, valid from 30 seconds ago
// for about 30 years. `ca` marks it CA:TRUE with keyCertSign, as the plugin
// client's own certificate is; a server certificate needs neither.
qv::Result<SelfSignedCert> MakeSelfSignedCert(CertCurve curve, bool ca);

// The PEM text of a DER certificate.
std::string CertDerToPem(std::string_view der);

}  // namespace framework
