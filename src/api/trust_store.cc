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

void AddSystemRoots(SSL_CTX* ctx) {
  // Kept until the process ends; never freed, so no exit-time order matters.
  static const std::vector<X509Ptr>* const roots =
      new std::vector<X509Ptr>(Distinct(LoadSystemRoots()));
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  for (const X509Ptr& cert : *roots) X509_STORE_add_cert(store, cert.get());
}

}  // namespace api::transport
