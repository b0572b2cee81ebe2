// The floor the provider's start-up is measured against: a plugin server with
// nothing of the provider in it, built from the same static libraries and
// linked the same way. It starts as the provider does (OpenSSL initialised
// without reading the host's configuration, the same self-signed certificate
// code, the same endpoint and the same handshake line, Abseil's deadlock
// detection set as the provider's release sets it) and answers every call
// "unimplemented".
//
// Usage: started by a plugin host (bench/handshake_bench), never by hand.
#include <absl/synchronization/mutex.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "framework/platform.h"
#include "framework/plugin_handshake.h"
#include "framework/plugin_tls.h"

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "bare_server: %s\n", what.c_str());
  return 1;
}

// One call from its arrival to its end; its own completion tag.
struct Call {
  bool arrived = false;
  grpc::GenericServerContext ctx;
  grpc::GenericServerAsyncReaderWriter stream{&ctx};
};

void Await(grpc::AsyncGenericService* service, grpc::ServerCompletionQueue* cq) {
  auto* call = new Call;
  service->RequestCall(&call->ctx, &call->stream, cq, cq, call);
}

}  // namespace

int main() {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
#endif
  const char* cookie = std::getenv(framework::kMagicCookieKey);
  if (cookie == nullptr || std::strcmp(cookie, framework::kMagicCookieValue) != 0) {
    return Fail("not started by a plugin host");
  }
  int version = framework::NegotiateProtocol(std::getenv("PLUGIN_PROTOCOL_VERSIONS"));
  const char* client_cert = std::getenv("PLUGIN_CLIENT_CERT");
  if (client_cert == nullptr) return Fail("no PLUGIN_CLIENT_CERT");

  framework::platform::Endpoint endpoint;
  if (qv::Status st = endpoint.Create(); !st.ok()) return Fail(st.message());
  auto cert = framework::MakeSelfSignedCert(framework::CertCurve::kP256, /*ca=*/false);
  if (!cert.ok()) return Fail(cert.status().message());
  grpc::SslServerCredentialsOptions opts(
      GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  opts.pem_root_certs = client_cert;
  opts.pem_key_cert_pairs.push_back({cert->key_pem, cert->cert_pem});

  auto address = endpoint.NextListenAddress();
  if (!address.ok()) return Fail(address.status().message());
  grpc::AsyncGenericService service;
  grpc::ServerBuilder builder;
  int port = 0;
  builder.AddListeningPort(*address, grpc::SslServerCredentials(opts), &port);
  builder.RegisterAsyncGenericService(&service);
  std::unique_ptr<grpc::ServerCompletionQueue> cq = builder.AddCompletionQueue();
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server) return Fail("cannot listen at " + *address);
  if (qv::Status st = endpoint.Listening(port); !st.ok()) return Fail(st.message());
  if (qv::Status st = framework::platform::WriteHandshake(framework::HandshakeLine(
          version, endpoint.Network(), endpoint.Address(), cert->cert_der));
      !st.ok()) {
    return Fail(st.message());
  }

  // Served until the host kills the process.
  Await(&service, cq.get());
  void* tag = nullptr;
  bool ok = false;
  while (cq->Next(&tag, &ok)) {
    auto* call = static_cast<Call*>(tag);
    if (call->arrived || !ok) {
      delete call;
      continue;
    }
    Await(&service, cq.get());
    call->arrived = true;
    call->stream.Finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "unimplemented"), call);
  }
  return 0;
}
