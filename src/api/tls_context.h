// The TLS client contexts of the process: one per trust setting (the system's
// roots, a CertPool, a TLSConfig), built at its first use with its trusted roots
// and client certificate, and kept, so that a request does not parse and add
// every root anew. Each request still makes its own connection and its own
// handshake; the handshake offers the session of the last one to the same peer
// with the same context, so that a service that takes it back need not send,
// and the client need not parse and verify, its certificate chain again (with
// this OpenSSL, decoding a peer's key is most of a handshake's CPU). A service
// that does not take it makes a full handshake as before.
//
// Settings are told apart by the objects that hold them (an API handle keeps
// its own for its life); a context whose setting object is gone is built again
// for whatever object comes next at that address.
//
// Thread-safe: the cache locks itself, and a context is not changed once built
// (OpenSSL lets many connections share one).
#pragma once

#include <openssl/ssl.h>

#include <boost/asio/ssl/context.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "api/main.h"

namespace api::transport {

// The sessions to offer again, by peer ("host:port"); each context has its own,
// so a session is only ever resumed under the trust setting that verified it.
struct SessionCache {
  struct Free {
    void operator()(SSL_SESSION* s) const { SSL_SESSION_free(s); }
  };
  using Owned = std::unique_ptr<SSL_SESSION, Free>;
  std::mutex mu;
  std::map<std::string, Owned> by_peer;
};

struct ClientContext {
  std::shared_ptr<boost::asio::ssl::context> context;  // null on a failure
  std::shared_ptr<SessionCache> sessions;              // with the context
  std::string error;                                   // why there is none
  bool final = false;  // the failure comes again every time (no trusted root, bad certificate)
};

// The context for https with the given settings (either may be null; tls wins
// over ca; neither: the system's roots).
ClientContext ContextFor(const std::shared_ptr<const CertPool>& ca,
                         const std::shared_ptr<const TLSConfig>& tls);

// Offers, in the handshake ssl is about to make to peer ("host:port") with ctx,
// the session kept from the last exchange there; nothing when there is none.
void OfferSession(const ClientContext& ctx, const std::string& peer, SSL* ssl);

// Keeps the session of ssl, whose exchange with peer has completed (a TLS 1.3
// service's tickets come after the handshake), when it can be resumed.
void KeepSession(const ClientContext& ctx, const std::string& peer, SSL* ssl);

// A context that verifies nothing and takes any TLS version: only for asking
// whether a service speaks TLS at all.
std::shared_ptr<boost::asio::ssl::context> ProbeContext();

}  // namespace api::transport
