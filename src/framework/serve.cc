#include "framework/serve.h"

#include <absl/synchronization/mutex.h>
#include <grpcpp/grpcpp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/mask.h"
#include "framework/call_loop.h"
#include "framework/grpc_services.h"
#include "framework/platform.h"
#include "framework/plugin_handshake.h"
#include "framework/plugin_tls.h"
#include "framework/provider_server.h"

namespace framework {
namespace {

// Terraform's client accepts messages up to 2 GiB; large states and plans must
// not hit gRPC's 4 MiB default on our side.
constexpr int kMaxMessageBytes = 256 * 1024 * 1024;
// How long in-flight calls may finish after Shutdown before they are cancelled.
constexpr auto kShutdownGrace = std::chrono::milliseconds(200);

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

void Log(const char* level, const std::string& msg) {
  std::fprintf(stderr, "[%s] plugin: %s\n", level, qv::MaskSecrets(msg).c_str());
  std::fflush(stderr);
}

// One-shot latch the Shutdown RPC and the system's termination request release.
class StopLatch {
 public:
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return released_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

// Hands the terminal's Ctrl-C to the provider while it serves: the watch that
// receives it is made before the provider is, and outlives it.
class InterruptRelay {
 public:
  // Sets where interrupts go for its life.
  class Target {
   public:
    Target(InterruptRelay* relay, std::function<void()> to) : relay_(relay) {
      relay_->Set(std::move(to));
    }
    ~Target() { relay_->Set(nullptr); }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

   private:
    InterruptRelay* relay_;
  };

  void Fire() {
    std::lock_guard<std::mutex> lock(mu_);
    if (to_) to_();
  }

 private:
  void Set(std::function<void()> to) {
    std::lock_guard<std::mutex> lock(mu_);
    to_ = std::move(to);
  }
  std::mutex mu_;
  std::function<void()> to_;
};

// The client certificate must parse as PEM, or gRPC would fail later with a
// message that does not name the variable.
bool IsCertificatePem(const char* pem) {
  BIO* bio = BIO_new_mem_buf(pem, -1);
  if (bio == nullptr) return false;
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (cert == nullptr) return false;
  X509_free(cert);
  return true;
}

// Ends a completion queue: shut down and emptied.
void Drain(grpc::ServerCompletionQueue* cq) {
  cq->Shutdown();
  void* tag;
  bool ok;
  while (cq->Next(&tag, &ok)) {
  }
}

// A started server with its completion queue and the services its calls arrive at.
struct Started {
  std::unique_ptr<CallServices> services;
  std::unique_ptr<grpc::ServerCompletionQueue> cq;
  std::unique_ptr<grpc::Server> server;
  int port = 0;  // as gRPC reports it
};

// A server listening on address, or nothing when it cannot listen there.
std::unique_ptr<Started> Start(const std::string& address,
                               const std::shared_ptr<grpc::ServerCredentials>& creds,
                               const RpcTable* rpcs) {
  auto s = std::make_unique<Started>();
  s->services = std::make_unique<CallServices>(rpcs);
  grpc::ServerBuilder builder;
  builder.AddListeningPort(address, creds, &s->port);
  builder.SetMaxReceiveMessageSize(kMaxMessageBytes);
  builder.SetMaxSendMessageSize(kMaxMessageBytes);
  s->services->RegisterWith(&builder);
  s->cq = builder.AddCompletionQueue();
  s->server = builder.BuildAndStart();
  if (!s->server) {
    Drain(s->cq.get());
    return nullptr;
  }
  return s;
}

}  // namespace

int Serve(ProviderFunc factory) {
  platform::IgnoreBrokenPipes();
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
  // Debian builds Abseil with its mutex deadlock detection on, a graph update
  // on every lock gRPC takes; the sanitizer builds keep it.
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
#endif

  const char* cookie = std::getenv(kMagicCookieKey);
  if (cookie == nullptr || std::strcmp(cookie, kMagicCookieValue) != 0) {
    std::fputs(MagicCookieHint().c_str(), stderr);
    return 1;
  }
  int version = NegotiateProtocol(std::getenv("PLUGIN_PROTOCOL_VERSIONS"));

  // Termination ends the process at once (the socket removed): handlers still
  // waiting on a service are not waited for. Ctrl-C reaches the provider.
  StopLatch stop;
  std::atomic<bool> terminated{false};
  InterruptRelay interrupts;
  platform::TerminationWatch watch(
      [&stop, &terminated] {
        terminated = true;
        stop.Release();
      },
      [&interrupts] { interrupts.Fire(); });

  platform::Endpoint endpoint;
  if (qv::Status st = endpoint.Create(); !st.ok()) {
    Log("ERROR", st.message());
    return 1;
  }

  std::shared_ptr<grpc::ServerCredentials> creds;
  std::string cert_der;
  if (const char* client_cert = Env("PLUGIN_CLIENT_CERT")) {
    if (!IsCertificatePem(client_cert)) {
      Log("ERROR", "PLUGIN_CLIENT_CERT does not hold a PEM certificate");
      return 1;
    }
    auto cert = MakeSelfSignedCert(CertCurve::kP256, /*ca=*/false);
    if (!cert.ok()) {
      Log("ERROR", cert.status().Wrap("making the server certificate").message());
      return 1;
    }
    // gRPC 1.51's SSL options expose no TLS version or ALPN settings; its core
    // already refuses anything below TLS 1.2 and negotiates ALPN "h2", which the
    // newer plugin clients insist on. The client certificate is verified as a
    // chain to the given PEM (the host's pool semantics), not pinned byte for byte.
    grpc::SslServerCredentialsOptions opts(
        GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
    opts.pem_root_certs = client_cert;  // the one client certificate is the only trusted root
    opts.pem_key_cert_pairs.push_back({cert->key_pem, cert->cert_pem});
    creds = grpc::SslServerCredentials(opts);
    cert_der = cert->cert_der;
  } else {
    // Only a debugging host leaves the certificate out (it attaches by itself).
    creds = grpc::InsecureServerCredentials();
  }

  ProviderServer provider(std::move(factory));
  InterruptRelay::Target reached(&interrupts, [&provider] { provider.Interrupt(); });
  RpcTable rpcs(&provider, [&stop] { stop.Release(); });

  // Another process may take a port between the check and the bind: the next
  // address is tried then.
  std::unique_ptr<Started> started;
  while (started == nullptr) {
    qv::Result<std::string> address = endpoint.NextListenAddress();
    if (!address.ok()) {
      Log("ERROR", address.status().message());
      return 1;
    }
    started = Start(*address, creds, &rpcs);
  }
  std::unique_ptr<grpc::ServerCompletionQueue>& cq = started->cq;
  std::unique_ptr<grpc::Server>& server = started->server;
  if (qv::Status st = endpoint.Listening(started->port); !st.ok()) {
    Log("ERROR", st.message());
    server->Shutdown();
    Drain(cq.get());
    return 1;
  }

  // The handshake goes out in one write once the server listens (calls wait in
  // its queue until the loop takes them); without it nobody can reach the
  // server, which then never serves.
  if (qv::Status st = platform::WriteHandshake(
          HandshakeLine(version, endpoint.Network(), endpoint.Address(), cert_der));
      !st.ok()) {
    Log("ERROR", st.message());
    server->Shutdown();
    Drain(cq.get());
    return 1;
  }

  CallLoop loop(started->services.get(), cq.get());
  std::thread serving([&loop] { loop.Run(); });

  stop.Wait();
  if (terminated.load()) {
    endpoint.Remove();
    std::fflush(stderr);
    std::_Exit(0);
  }
  server->Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
  server->Wait();
  cq->Shutdown();
  serving.join();
  return 0;
}

}  // namespace framework
