/*
 * Launches a provider binary as a child process, reads one handshake line from its standard output
 * and connects a gRPC channel to the address announced there. Start does this in a fixed order:
 * spawn, read the line, start the drain thread, check the handshake, connect, make the stubs. The
 * object owns the child, the pipe's read end and the thread, so an early return from Start after
 * the spawn leaves the cleanup to the destructor. Shutdown ends the child politely and then by
 * force. WaitExit is where the child is reaped, and it records the result for later callers.
 */
#include "plugin_client.h"

#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

extern char** environ;

namespace tfdriver {
namespace {

using Clock = std::chrono::steady_clock;

// Starts from our own environment and keeps it in a map, so that a later assignment replaces an
// earlier one and the child gets no name twice. The entries of opts.env go in last and therefore
// win over everything set here, the cookie and the port range included.
std::vector<std::string> ChildEnvironment(const LaunchOptions& opts,
                                          const framework::SelfSignedCert& cert) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    // Splits at the first equals sign only: "A=b=c" becomes the name A with the value "b=c". An
    // entry without an equals sign is dropped.
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // What the host sets is never inherited from our own environment.
  env.erase(framework::kMagicCookieKey);
  // Needed when use_tls is off: a certificate set for our own process would otherwise reach the
  // child and contradict the option.
  env.erase("PLUGIN_CLIENT_CERT");
  if (opts.send_cookie) env[framework::kMagicCookieKey] = framework::kMagicCookieValue;
  env["PLUGIN_PROTOCOL_VERSIONS"] = "5";
  env["PLUGIN_MIN_PORT"] = "10000";
  env["PLUGIN_MAX_PORT"] = "25000";
  // Only the certificate is handed over; the private key stays in this process.
  if (opts.use_tls) env["PLUGIN_CLIENT_CERT"] = cert.cert_pem;
  for (const auto& [k, v] : opts.env) env[k] = v;
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

qv::Result<std::unique_ptr<PluginClient>> PluginClient::Start(const LaunchOptions& opts) {
  std::unique_ptr<PluginClient> c(new PluginClient());
  c->tls_ = opts.use_tls;
  if (opts.use_tls) {
    auto cert = framework::MakeSelfSignedCert(framework::CertCurve::kP521, /*ca=*/true);
    if (!cert.ok()) return cert.status().Wrap("making the client certificate");
    c->client_cert_ = std::move(cert).value();
  }

  int out[2];
  // Close-on-exec keeps both original descriptors out of the child. The copy that dup2 makes on
  // its standard output does not carry the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) {
    return qv::Status::Error(std::string("creating the stdout pipe: ") + std::strerror(errno));
  }
  std::vector<std::string> env = ChildEnvironment(opts, c->client_cert_);
  std::vector<char*> envp;
  // The pointers refer to the strings in env, so env must stay unchanged until posix_spawn has
  // returned.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string bin = opts.binary;
  char* argv[] = {bin.data(), nullptr};

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  if (!opts.stderr_path.empty()) {
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, opts.stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  auto spawned = Clock::now();
  // posix_spawn does not search PATH, and it returns the error number instead of setting errno,
  // hence strerror(rc) below.
  int rc = posix_spawn(&c->pid_, bin.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // Our copy of the write end must go, or reading would never reach end of file after the plugin
  // exits.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    // Keeps the destructor from sending a signal to a process that was never started.
    c->pid_ = -1;
    return qv::Status::Error("starting " + bin + ": " + std::strerror(rc));
  }
  c->stdout_fd_ = out[0];

  // The first line of standard output is the handshake.
  std::string line;
  // One deadline covers the whole line, however many pieces it arrives in.
  auto deadline = Clock::now() + opts.start_timeout;
  bool eof = false;
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return qv::Status::Error("timeout while waiting for plugin to start");
    pollfd pfd{c->stdout_fd_, POLLIN, 0};
    int n = poll(&pfd, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    // Zero means that poll ran out of time; the check at the top of the loop then ends the wait.
    // Other poll errors are retried until the same deadline.
    if (n <= 0) continue;
    char buf[4096];
    ssize_t got = read(c->stdout_fd_, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      eof = true;
      break;
    }
    line.append(buf, static_cast<size_t>(got));
  }
  if (eof) {
    // Gives a plugin that is already ending time to be reaped; one that merely closed its output
    // is killed by the destructor.
    c->WaitExit(std::chrono::seconds(2));
    return qv::Status::Error("plugin exited before we could connect");
  }
  c->handshake_latency_ = Clock::now() - spawned;
  // Text that arrived after the first newline in the same read is dropped.
  line.resize(line.find('\n'));
  // Without a reader the plugin would block on a write once the pipe is full. The thread holds
  // only the descriptor number, so the descriptor must stay open until the thread is joined.
  c->drain_ = std::thread([fd = c->stdout_fd_] {
    char buf[4096];
    while (true) {
      ssize_t got = read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
    }
  });

  auto hs = framework::ParseHandshakeLine(line);
  if (!hs.ok()) return hs.status();
  c->handshake_ = std::move(hs).value();
  if (c->handshake_.core_version != framework::kCoreProtocolVersion) {
    return qv::Status::Error("Incompatible core API version with plugin. Plugin version: " +
                             std::to_string(c->handshake_.core_version) + ", Core version: 1");
  }
  if (c->handshake_.app_version != framework::kProviderProtocolVersion) {
    return qv::Status::Error("Incompatible API version with plugin. Plugin version: " +
                             std::to_string(c->handshake_.app_version) + ", Client versions: [5]");
  }
  if (c->handshake_.network != "unix" && c->handshake_.network != "tcp") {
    return qv::Status::Error("Unknown address type: " + c->handshake_.network);
  }
  if (c->handshake_.protocol != "grpc") {
    return qv::Status::Error("Unsupported plugin protocol \"" + c->handshake_.protocol +
                             "\". Supported: [grpc]");
  }
  if (opts.use_tls) {
    // gRPC falls back on its default roots when given none, so a missing certificate has to stop
    // the start here.
    if (c->handshake_.cert_der.empty()) {
      return qv::Status::Error("plugin sent no server certificate although mutual TLS was asked");
    }
    c->server_cert_pem_ = framework::CertDerToPem(c->handshake_.cert_der);
  }

  c->channel_ = c->Connect(opts.use_tls ? &c->client_cert_ : nullptr);
  // gRPC channels connect lazily; waiting here brings a dead address to light now and not at the
  // first call. These ten seconds are not part of start_timeout.
  if (!c->channel_->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(10))) {
    return qv::Status::Error("error connecting to the plugin at " + c->handshake_.address);
  }
  c->provider_ = tfplugin5::Provider::NewStub(c->channel_);
  c->controller_ = plugin::GRPCController::NewStub(c->channel_);
  return c;
}

// Reads handshake_ and server_cert_pem_, so both must be set first. A null identity means
// plaintext.
std::shared_ptr<grpc::Channel> PluginClient::Connect(const framework::SelfSignedCert* identity) {
  grpc::ChannelArguments args;
  // gRPC's default limit for received messages is 4 MB, which a large provider schema can exceed.
  args.SetMaxReceiveMessageSize(INT_MAX);
  args.SetMaxSendMessageSize(INT_MAX);
  // Each channel gets its own connection, so identities never share one.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  std::string target =
      handshake_.network == "unix" ? "unix:" + handshake_.address : handshake_.address;
  std::shared_ptr<grpc::ChannelCredentials> creds;
  if (identity != nullptr) {
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = server_cert_pem_;  // trust exactly the printed certificate
    ssl.pem_private_key = identity->key_pem;
    ssl.pem_cert_chain = identity->cert_pem;
    creds = grpc::SslCredentials(ssl);
    // A socket path or an IP address is no host name to check, so the certificate is matched
    // against this name instead.
    args.SetSslTargetNameOverride("localhost");
  } else {
    creds = grpc::InsecureChannelCredentials();
  }
  return grpc::CreateCustomChannel(target, creds, args);
}

std::shared_ptr<grpc::Channel> PluginClient::ChannelWithIdentity(
    const framework::SelfSignedCert& identity) {
  return Connect(&identity);
}

// Polls every two milliseconds and looks at least once, even with a zero timeout. A process can be
// reaped only once, so the status is kept for later calls. It is the raw wait status: on Linux
// exit code 3 arrives as 768, and WEXITSTATUS extracts the 3. No value means no process, a failed
// wait or a timeout.
std::optional<int> PluginClient::WaitExit(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return std::nullopt;
  if (reaped_) return exit_status_;
  auto deadline = Clock::now() + timeout;
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      exit_status_ = status;
      return status;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The grace period applies twice, to the call and then to the exit, so with the default of two
// seconds SIGKILL may come after about four. Any exit in time is OK whatever its status, and so is
// calling this again after the process was reaped.
qv::Status PluginClient::Shutdown(std::chrono::milliseconds grace) {
  if (pid_ < 0 || reaped_) return qv::Status::OK();
  if (controller_) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + grace);
    plugin::Empty req, resp;
    controller_->Shutdown(&ctx, req, &resp);  // errors are ignored, as the host does
  }
  // From here on provider() has nothing to return and must not be called.
  provider_.reset();
  controller_.reset();
  channel_.reset();
  if (WaitExit(grace)) return qv::Status::OK();
  kill(pid_, SIGKILL);
  WaitExit(std::chrono::seconds(5));
  return qv::Status::Error("plugin failed to exit gracefully");
}

// The order matters: the kill closes the plugin's end of the pipe, which ends the drain thread's
// read, and only after the join may the descriptor be closed. Closed earlier, its number could be
// reused while the thread still reads from it.
PluginClient::~PluginClient() {
  if (pid_ >= 0 && !reaped_) {
    kill(pid_, SIGKILL);
    WaitExit(std::chrono::seconds(5));
  }
  if (drain_.joinable()) drain_.join();
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

}  // namespace tfdriver
