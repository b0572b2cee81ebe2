#include "framework/serve.h"

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/mask.h"
#include "framework/call_loop.h"
#include "framework/group_file.h"
#include "framework/grpc_services.h"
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

// One-shot latch the Shutdown RPC and SIGTERM release.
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

// The private directory holding the socket; removed with its socket on exit.
class SocketDir {
 public:
  ~SocketDir() {
    if (!socket_.empty()) unlink(socket_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  qv::Status Create() {
    const char* base = Env("PLUGIN_UNIX_SOCKET_DIR");
    if (base == nullptr) base = Env("TMPDIR");
    if (base == nullptr) base = "/tmp";
    std::string tmpl = std::string(base) + "/plugin-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {  // mode 0700
      return qv::Status::Error("creating the socket directory in " + std::string(base) + ": " +
                               std::strerror(errno));
    }
    dir_ = tmpl;
    std::string path = dir_ + "/plugin.sock";
    // sockaddr_un holds 108 bytes including the terminator.
    if (path.size() >= 108) {
      return qv::Status::Error("socket path too long for a Unix socket: " + path);
    }
    socket_ = path;
    return qv::Status::OK();
  }
  // Lets the given group reach the socket (the host asked for it).
  qv::Status ShareWithGroup(const char* group) {
    gid_t gid;
    char* end = nullptr;
    long n = std::strtol(group, &end, 10);
    if (end != group && *end == '\0') {
      gid = static_cast<gid_t>(n);
    } else {
      qv::Result<unsigned> found = GroupIDByName(group);
      if (!found.ok()) return found.status();
      gid = static_cast<gid_t>(*found);
    }
    if (chown(dir_.c_str(), static_cast<uid_t>(-1), gid) != 0 || chmod(dir_.c_str(), 0750) != 0 ||
        chown(socket_.c_str(), static_cast<uid_t>(-1), gid) != 0 ||
        chmod(socket_.c_str(), 0660) != 0) {
      return qv::Status::Error("sharing the socket with group " + std::string(group) + ": " +
                               std::strerror(errno));
    }
    return qv::Status::OK();
  }
  const std::string& socket() const { return socket_; }

 private:
  std::string dir_;
  std::string socket_;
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

}  // namespace

int Serve(ProviderFunc factory) {
  // Ctrl-C reaches the whole process group; Terraform cancels through Stop.
  signal(SIGINT, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);

  const char* cookie = std::getenv(kMagicCookieKey);
  if (cookie == nullptr || std::strcmp(cookie, kMagicCookieValue) != 0) {
    std::fputs(MagicCookieHint().c_str(), stderr);
    return 1;
  }
  int version = NegotiateProtocol(std::getenv("PLUGIN_PROTOCOL_VERSIONS"));

  // SIGTERM ends serving cleanly (socket removed); it is blocked before gRPC
  // starts its threads so only the waiter below receives it.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);

  SocketDir dir;
  if (qv::Status st = dir.Create(); !st.ok()) {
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
  StopLatch stop;
  RpcTable rpcs(&provider, [&stop] { stop.Release(); });

  grpc::ServerBuilder builder;
  builder.AddListeningPort("unix:" + dir.socket(), creds);
  builder.SetMaxReceiveMessageSize(kMaxMessageBytes);
  builder.SetMaxSendMessageSize(kMaxMessageBytes);
  grpc::AsyncGenericService service;
  builder.RegisterAsyncGenericService(&service);
  std::unique_ptr<grpc::ServerCompletionQueue> cq = builder.AddCompletionQueue();
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server) {
    Log("ERROR", "cannot listen on " + dir.socket());
    return 1;
  }
  if (const char* group = Env("PLUGIN_UNIX_SOCKET_GROUP")) {
    if (qv::Status st = dir.ShareWithGroup(group); !st.ok()) {
      Log("ERROR", st.message());
      server->Shutdown();
      cq->Shutdown();
      void* tag;
      bool ok;
      while (cq->Next(&tag, &ok)) {
      }
      return 1;
    }
  }

  CallLoop loop(&service, cq.get(), &rpcs);
  std::thread serving([&loop] { loop.Run(); });
  std::thread term_waiter([&stop, term] {
    int sig = 0;
    sigwait(&term, &sig);
    stop.Release();
  });

  // The handshake goes out in one write once the server listens; afterwards
  // standard output points at standard error so nothing else reaches the
  // client's handshake reader.
  std::string line = HandshakeLine(version, "unix", dir.socket(), cert_der);
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);

  stop.Wait();
  server->Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
  server->Wait();
  cq->Shutdown();
  serving.join();

  // Wake the signal waiter if it is still waiting, then let it go.
  // The waiter blocks in sigwait on SIGTERM: the signal ends its wait, not the thread.
  pthread_kill(term_waiter.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
  term_waiter.join();
  return 0;
}

}  // namespace framework
