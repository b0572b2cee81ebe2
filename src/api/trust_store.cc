#include "api/trust_store.h"

#include <openssl/x509.h>

#include <set>
#include <string>

namespace api::transport {

namespace {

// The roots without duplicates (a bundle and the files of a directory often
// hold the same certificates).
std::vector<X509Ptr> Distinct(std::vector<X509Ptr> all) {
  std::set<std::string> seen;
  std::vector<X509Ptr> out;
  for (X509Ptr& cert : all) {
    unsigned char* der = nullptr;
    int n = i2d_X509(cert.get(), &der);
    if (n <= 0) continue;
    bool fresh = seen.emplace(reinterpret_cast<const char*>(der), static_cast<size_t>(n)).second;
    OPENSSL_free(der);
    if (fresh) out.push_back(std::move(cert));
  }
  return out;
}

}  // namespace

qv::Status NoTrustedRoots(const SystemRoots& roots) {
  return qv::Status::Error(
      "tls: no trusted root certificate found, so no server certificate can be verified: "
      "none in " +
      roots.searched + "; " + roots.remedy);
}

qv::Status AddSystemRoots(SSL_CTX* ctx) {
  // Kept until the process ends; never freed, so no exit-time order matters.
  static const SystemRoots* const roots = [] {
    SystemRoots found = LoadSystemRoots();
    found.certs = Distinct(std::move(found.certs));
    return new SystemRoots(std::move(found));
  }();
  if (roots->certs.empty()) return NoTrustedRoots(*roots);
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  for (const X509Ptr& cert : roots->certs) X509_STORE_add_cert(store, cert.get());
  return qv::Status::OK();
}

}  // namespace api::transport
