// root_store: adds a certificate to the current user's ROOT store, or takes
// it out again, as an administrator would with the system's own tools. The
// Windows suites use it under wine to show that the provider trusts the
// system store.
// Usage: root_store add|remove CERT.pem
// wincrypt.h needs the types of windows.h first.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> DerOfPem(const std::string& pem) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                            nullptr)) {
    return {};
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                            nullptr)) {
    return {};
  }
  der.resize(size);
  return der;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: root_store add|remove CERT.pem\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<BYTE> der = DerOfPem(pem);
  if (der.empty()) {
    std::fprintf(stderr, "no PEM certificate in %s\n", argv[2]);
    return 1;
  }
  if (std::string(argv[1]) == "add") {
    if (!CertAddEncodedCertificateToSystemStoreW(L"ROOT", der.data(),
                                                 static_cast<DWORD>(der.size()))) {
      std::fprintf(stderr, "adding to the ROOT store failed: error %lu\n", GetLastError());
      return 1;
    }
    return 0;
  }
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) {
    std::fprintf(stderr, "opening the ROOT store failed: error %lu\n", GetLastError());
    return 1;
  }
  PCCERT_CONTEXT cert =
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  PCCERT_CONTEXT found = cert == nullptr
                             ? nullptr
                             : CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                          CERT_FIND_EXISTING, cert, nullptr);
  bool ok = found == nullptr || CertDeleteCertificateFromStore(found);
  if (cert != nullptr) CertFreeCertificateContext(cert);
  CertCloseStore(store, 0);
  return ok ? 0 : 1;
}
