/*
 * Makes a self-signed certificate around a fresh EC key with OpenSSL, and wraps DER bytes as PEM
 * text. The certificate is filled in, signed, and then written out as PEM and DER. Smart pointers
 * own the OpenSSL objects, so an early error return still frees them.
 */
#include "framework/plugin_tls.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "base/base64.h"

namespace framework {
namespace {

template <typename T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

// Reports the oldest queued OpenSSL error, then empties the queue so that a later failure on this
// thread is not blamed on a stale entry.
qv::Status SslError(std::string_view what) {
  unsigned long code = ERR_get_error();
  char buf[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, buf, sizeof buf);
  ERR_clear_error();
  return qv::Status::Error(std::string(what) + ": " + buf);
}

// The data pointer refers to memory the BIO owns, so the text is copied out while the BIO still
// lives.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, n > 0 ? static_cast<size_t>(n) : 0);
}

// The certificate is both issuer and subject in ctx, as it signs itself. "hash" is computed from
// the subject's public key, so the key must be set before that call. X509_add_ext stores a copy,
// hence the free here.
bool AddExt(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

}  // namespace

qv::Result<SelfSignedCert> MakeSelfSignedCert(CertCurve curve, bool ca) {
  PKeyPtr key(EVP_EC_gen(curve == CertCurve::kP256 ? "P-256" : "P-521"));
  if (!key) return SslError("generating the key");

  X509Ptr cert(X509_new());
  if (!cert) return SslError("making the certificate");
  // The field counts from zero: 2 means X.509 v3, the version that extensions need.
  X509_set_version(cert.get(), 2);

  // A random positive serial below 2^128.
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return SslError("drawing the serial");
  // With the top bit clear the DER integer needs no leading zero byte, so the serial stays within
  // 16 octets: a first byte of 0xff becomes 0x7f.
  serial[0] &= 0x7f;
  BnPtr bn(BN_bin2bn(serial, sizeof serial, nullptr));
  if (!bn || BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())) == nullptr) {
    return SslError("setting the serial");
  }

  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -30);
  // 262980 hours are 10957.5 days, which is 30 years of 365.25 days.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 262980L * 3600L);

  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Quorvane"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  if (X509_set_pubkey(cert.get(), key.get()) != 1) return SslError("setting the public key");

  bool ok = AddExt(cert.get(), NID_subject_alt_name, "DNS:localhost") &&
            AddExt(cert.get(), NID_ext_key_usage, "clientAuth,serverAuth") &&
            AddExt(cert.get(), NID_subject_key_identifier, "hash");
  if (ca) {
    ok = ok && AddExt(cert.get(), NID_basic_constraints, "critical,CA:TRUE") &&
         AddExt(cert.get(), NID_key_usage,
                "critical,digitalSignature,keyEncipherment,keyAgreement,keyCertSign");
  } else {
    ok = ok && AddExt(cert.get(), NID_basic_constraints, "critical,CA:FALSE") &&
         AddExt(cert.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
  }
  if (!ok) return SslError("adding the certificate extensions");

  const EVP_MD* md = curve == CertCurve::kP256 ? EVP_sha256() : EVP_sha512();
  // The signature covers the fields and extensions above, so it must come after them. X509_sign
  // returns the signature's length, so success is any positive number, not just 1.
  if (X509_sign(cert.get(), key.get(), md) <= 0) return SslError("signing the certificate");

  SelfSignedCert out;
  BioPtr cert_bio(BIO_new(BIO_s_mem()));
  BioPtr key_bio(BIO_new(BIO_s_mem()));
  if (!cert_bio || !key_bio || PEM_write_bio_X509(cert_bio.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
          1) {
    return SslError("writing the certificate");
  }
  out.cert_pem = BioText(cert_bio.get());
  out.key_pem = BioText(key_bio.get());

  // The null call only measures. The second call writes and moves p past the end, so p must be a
  // separate pointer.
  int len = i2d_X509(cert.get(), nullptr);
  if (len <= 0) return SslError("encoding the certificate");
  out.cert_der.resize(static_cast<size_t>(len));
  auto* p = reinterpret_cast<unsigned char*>(out.cert_der.data());
  i2d_X509(cert.get(), &p);
  return out;
}

std::string CertDerToPem(std::string_view der) {
  std::string b64 = qv::Base64Encode(der);
  std::string out = "-----BEGIN CERTIFICATE-----\n";
  // 100 base64 characters give one line of 64 and one of 36; the last line may be short.
  for (size_t i = 0; i < b64.size(); i += 64) {
    out += b64.substr(i, 64);
    out.push_back('\n');
  }
  out += "-----END CERTIFICATE-----\n";
  return out;
}

}  // namespace framework
