#include "api/tls_context.h"

#include <openssl/ssl.h>

#include <boost/asio/buffer.hpp>
#include <map>
#include <mutex>
#include <utility>

#include "api/trust_store.h"

namespace api::transport {

namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;

ClientContext Build(const CertPool* ca, const TLSConfig* tls) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  // The key exchanges Go's client offers, in its order, whatever the host's OpenSSL
  // configuration prefers: most services take X25519 at once, where a NIST curve first
  // costs several times its CPU (and a second round when the service wants another).
  SSL_CTX_set1_groups_list(ctx->native_handle(), "X25519:P-256:P-384:P-521");
  // TLS 1.3 suites in Go's client order too: AES-128-GCM with SHA-256 first, where
  // OpenSSL's default puts SHA-384 (about twice the hashing of a handshake's key
  // schedule) first.
  SSL_CTX_set_ciphersuites(ctx->native_handle(),
                           "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256:"
                           "TLS_AES_256_GCM_SHA384");
  boost::system::error_code ec;
  bool verify = true;
  qv::Status roots = qv::Status::OK();
  auto trust = [&](const std::string& pem) {
    ctx->add_certificate_authority(asio::buffer(pem), ec);
  };
  if (tls != nullptr) {
    if (!tls->ca_pem.empty()) {
      trust(tls->ca_pem);
    } else {
      roots = AddSystemRoots(ctx->native_handle());
    }
    if (!ec && !tls->client_cert_pem.empty()) {
      ctx->use_certificate_chain(asio::buffer(tls->client_cert_pem), ec);
    }
    if (!ec && !tls->client_key_pem.empty()) {
      ctx->use_private_key(asio::buffer(tls->client_key_pem), ssl::context::pem, ec);
    }
    verify = !tls->insecure_skip_verify;
  } else if (ca != nullptr) {
    trust(ca->pem);
  } else {
    roots = AddSystemRoots(ctx->native_handle());
  }
  ClientContext out;
  if (ec) {
    out.error = "tls: loading certificates: " + ec.message();
    out.final = true;  // the same settings load no better next time
    return out;
  }
  // With no root at all, every certificate would fail as an unknown issuer's.
  if (verify && !roots.ok()) {
    out.error = roots.message();
    out.final = true;
    return out;
  }
  ctx->set_verify_mode(verify ? ssl::verify_peer : ssl::verify_none);
  out.context = std::move(ctx);
  out.sessions = std::make_shared<SessionCache>();
  return out;
}

struct Entry {
  std::weak_ptr<const CertPool> ca;
  std::weak_ptr<const TLSConfig> tls;
  ClientContext built;
};

}  // namespace

ClientContext ContextFor(const std::shared_ptr<const CertPool>& ca,
                         const std::shared_ptr<const TLSConfig>& tls) {
  static std::mutex* const mu = new std::mutex;
  // Kept for the life of the process; never freed, so no exit-time order matters.
  static auto* const cache = new std::map<std::pair<const void*, const void*>, Entry>;
  const std::pair<const void*, const void*> key{ca.get(), tls.get()};
  std::lock_guard<std::mutex> lock(*mu);
  auto it = cache->find(key);
  // The same objects still: not one that took the address of a setting gone.
  const bool same =
      it != cache->end() && it->second.ca.lock() == ca && it->second.tls.lock() == tls;
  if (!same) {
    // Contexts of settings gone (their API handles freed) are not used again.
    std::erase_if(*cache, [](const auto& kv) {
      return (kv.first.first != nullptr && kv.second.ca.expired()) ||
             (kv.first.second != nullptr && kv.second.tls.expired());
    });
    Entry e{ca, tls, Build(ca.get(), tls.get())};
    it = cache->insert_or_assign(key, std::move(e)).first;
  }
  return it->second.built;
}

void OfferSession(const ClientContext& ctx, const std::string& peer, SSL* ssl) {
  if (ctx.sessions == nullptr) return;
  std::lock_guard<std::mutex> lock(ctx.sessions->mu);
  auto it = ctx.sessions->by_peer.find(peer);
  if (it != ctx.sessions->by_peer.end()) SSL_set_session(ssl, it->second.get());
}

void KeepSession(const ClientContext& ctx, const std::string& peer, SSL* ssl) {
  SSL_SESSION* session = SSL_get0_session(ssl);
  if (ctx.sessions == nullptr || session == nullptr || SSL_SESSION_is_resumable(session) == 0)
    return;
  // A copy: OpenSSL marks the connection's own session unusable when the peer
  // then closes without a close_notify, which a complete reply tolerates.
  SessionCache::Owned copy(SSL_SESSION_dup(session));
  if (copy == nullptr) return;
  std::lock_guard<std::mutex> lock(ctx.sessions->mu);
  ctx.sessions->by_peer[peer] = std::move(copy);
}

std::shared_ptr<ssl::context> ProbeContext() {
  static const auto* const probe = [] {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    ctx->set_verify_mode(ssl::verify_none);
    return new std::shared_ptr<ssl::context>(std::move(ctx));
  }();
  return *probe;
}

}  // namespace api::transport
