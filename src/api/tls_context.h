// The TLS client contexts of the process: one per trust setting (the system's
// roots, a CertPool, a TLSConfig), built at its first use with its trusted roots
// and client certificate, and kept, so that a request does not parse and add
// every root anew. Each request still makes its own connection and its own
// full handshake: no session is kept for resumption.
//
// Settings are told apart by the objects that hold them (an API handle keeps
// its own for its life); a context whose setting object is gone is built again
// for whatever object comes next at that address.
//
// Thread-safe: the cache locks itself, and a context is not changed once built
// (OpenSSL lets many connections share one).
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>

#include "api/main.h"

namespace api::transport {

struct ClientContext {
  std::shared_ptr<boost::asio::ssl::context> context;  // null on a failure
  std::string error;                                   // why there is none
  bool final = false;  // the failure comes again every time (no trusted root)
};

// The context for https with the given settings (either may be null; tls wins
// over ca; neither: the system's roots).
ClientContext ContextFor(const std::shared_ptr<const CertPool>& ca,
                         const std::shared_ptr<const TLSConfig>& tls);

// A context that verifies nothing and takes any TLS version: only for asking
// whether a service speaks TLS at all.
std::shared_ptr<boost::asio::ssl::context> ProbeContext();

}  // namespace api::transport
