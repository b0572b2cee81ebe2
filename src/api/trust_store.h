// The system's trusted root certificates, for https when a request is given no
// CA of its own, found where Go programs find them:
//  - Linux: the file SSL_CERT_FILE names, else the first of
//    /etc/ssl/certs/ca-certificates.crt, /etc/pki/tls/certs/ca-bundle.crt,
//    /etc/ssl/ca-bundle.pem, /etc/pki/tls/cacert.pem,
//    /etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem and /etc/ssl/cert.pem
//    that can be read; and besides, every file of the directories SSL_CERT_DIR
//    names (separated by ':'), else of /etc/ssl/certs and /etc/pki/tls/certs
//    (links to a file in the same directory, such as OpenSSL's hash names,
//    are passed over). Only PEM "CERTIFICATE" blocks count.
//  - Windows: the current user's ROOT certificate store, which holds the
//    machine's trusted roots too.
// The implementations are in the api layer's platform files.
//
// The roots are read once, at the first call, and kept for the life of the
// process; thread-safe. Only each root's subject is read then: a root is parsed
// in full (with this OpenSSL, decoding its key is what costs) the first time a
// verification asks for an issuer of that name, once per process. (The TLS
// contexts that hold them are built once per setting: tls_context.h.) What
// cannot be read or parsed is passed over; when
// nothing is found, adding them fails with an error that says so, where the
// roots were looked for and how to give some, since verification would
// otherwise fail as it does for an unknown issuer.
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <vector>

#include "base/status.h"

namespace api::transport {

// The system's trusted roots, with the words for the error when there are none.
struct SystemRoots {
  std::vector<std::string> certs;  // each one's DER bytes
  std::string searched;  // where they were looked for: "the files a and b, nor in the folder c"
  std::string remedy;    // how to give some
};

// Adds the system's trusted roots to the certificate store of ctx (as a lookup
// that parses a root when asked for it); when none
// was found, adds nothing and returns the error saying so.
qv::Status AddSystemRoots(SSL_CTX* ctx);

// Reads the system's trusted roots now (the platform part of AddSystemRoots).
SystemRoots LoadSystemRoots();

// The error of an empty trust store, from where it was looked for.
qv::Status NoTrustedRoots(const SystemRoots& roots);

}  // namespace api::transport
