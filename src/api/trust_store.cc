#include "api/trust_store.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace api::transport {

namespace {

// One DER element: where its contents begin and end within der, from at.
struct Element {
  size_t start;  // the tag's offset
  size_t body;   // the contents' offset
  size_t end;    // one past the contents
  unsigned char tag;
};

std::optional<Element> ReadElement(std::string_view der, size_t at) {
  if (at + 2 > der.size()) return std::nullopt;
  Element e{at, at + 2, 0, static_cast<unsigned char>(der[at])};
  size_t length = static_cast<unsigned char>(der[at + 1]);
  if (length & 0x80) {
    const size_t bytes = length & 0x7f;
    if (bytes == 0 || bytes > 4 || e.body + bytes > der.size()) return std::nullopt;
    length = 0;
    for (size_t i = 0; i < bytes; ++i)
      length = length << 8 | static_cast<unsigned char>(der[e.body + i]);
    e.body += bytes;
  }
  if (length > der.size() - e.body) return std::nullopt;
  e.end = e.body + length;
  return e;
}

// The subject of a DER certificate, read without parsing the rest of it:
// Certificate { TBSCertificate { [0] version OPTIONAL, serialNumber,
// signature, issuer, validity, subject, ... }, ... }.
X509_NAME* SubjectOf(std::string_view der) {
  std::optional<Element> cert = ReadElement(der, 0);
  if (!cert || cert->tag != 0x30) return nullptr;
  std::optional<Element> tbs = ReadElement(der, cert->body);
  if (!tbs || tbs->tag != 0x30) return nullptr;
  std::optional<Element> e = ReadElement(der, tbs->body);
  if (e && e->tag == 0xa0) e = ReadElement(der, e->end);
  for (int skip = 0; skip < 4 && e; ++skip) e = ReadElement(der, e->end);  // serial .. validity
  if (!e || e->tag != 0x30 || e->end > tbs->end) return nullptr;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data() + e->start);
  return d2i_X509_NAME(nullptr, &p, static_cast<long>(e->end - e->start));
}

struct NameFree {
  void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};

// The roots by subject, each parsed at the first lookup of its name.
class RootIndex {
 public:
  // certs outlive the index (both are kept for the life of the process).
  explicit RootIndex(const std::vector<std::string>& certs) {
    std::set<std::string_view> seen;
    for (const std::string& der : certs) {
      if (!seen.insert(der).second) continue;
      if (X509_NAME* subject = SubjectOf(der))
        roots_.push_back({der, NamePtr(subject), nullptr, false});
    }
  }
  bool empty() const { return roots_.empty(); }

  // Adds to store every root named name (parsing those not parsed yet); true
  // when there is one, which goes in ret too.
  bool Lookup(X509_STORE* store, const X509_NAME* name, X509_OBJECT* ret) {
    bool found = false;
    for (Root& root : roots_) {
      if (X509_NAME_cmp(root.subject.get(), name) != 0) continue;
      X509* cert = Parsed(root);
      if (cert == nullptr) continue;
      X509_STORE_add_cert(store, cert);
      // The store's caller takes what a lookup returns as borrowed (it adds its
      // own reference): the store and this index keep the certificate.
      if (!found && X509_OBJECT_set1_X509(ret, cert) == 1) {
        X509_free(cert);
        found = true;
      }
    }
    return found;
  }

 private:
  using NamePtr = std::unique_ptr<X509_NAME, NameFree>;
  struct Root {
    std::string_view der;  // in the roots read, kept as long as the process
    NamePtr subject;
    std::unique_ptr<X509, X509Free> cert;
    bool tried;
  };

  X509* Parsed(Root& root) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!root.tried) {
      root.tried = true;
      const auto* p = reinterpret_cast<const unsigned char*>(root.der.data());
      root.cert.reset(d2i_X509(nullptr, &p, static_cast<long>(root.der.size())));
    }
    return root.cert.get();
  }

  std::mutex mu_;  // guards the parsing of each root
  std::vector<Root> roots_;
};

int BySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
  if (type != X509_LU_X509) return 0;
  auto* index = static_cast<RootIndex*>(X509_LOOKUP_get_method_data(lookup));
  return index != nullptr && index->Lookup(X509_LOOKUP_get_store(lookup), name, ret) ? 1 : 0;
}

X509_LOOKUP_METHOD* Method() {
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("system roots");
    if (m != nullptr) X509_LOOKUP_meth_set_get_by_subject(m, BySubject);
    return m;
  }();
  return method;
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
  static const SystemRoots* const roots = new SystemRoots(LoadSystemRoots());
  static RootIndex* const index = new RootIndex(roots->certs);
  if (index->empty()) return NoTrustedRoots(*roots);
  X509_LOOKUP* lookup =
      Method() == nullptr ? nullptr : X509_STORE_add_lookup(SSL_CTX_get_cert_store(ctx), Method());
  if (lookup == nullptr) return qv::Status::Error("tls: cannot add the system's trusted roots");
  X509_LOOKUP_set_method_data(lookup, index);
  return qv::Status::OK();
}

}  // namespace api::transport
