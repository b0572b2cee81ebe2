// PluginClient: Terraform's side of the plugin start-up. Launches a provider
// binary the way Terraform's plugin client does (magic cookie, protocol list,
// a fresh client certificate in PLUGIN_CLIENT_CERT, the port range), reads the
// handshake line, connects over the announced socket with mutual TLS trusting
// only the printed server certificate, and ends the plugin with
// GRPCController.Shutdown (SIGKILL after two seconds, as Terraform does).
//
// One client per plugin process. The stubs are thread-safe (gRPC stubs are);
// Start/Shutdown are not meant to race with each other. Failures come back as
// a Status with Terraform's wording where it has one.
#pragma once

#include <grpcpp/channel.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/status.h"
#include "framework/plugin_handshake.h"
#include "framework/plugin_tls.h"
#include "grpc_controller.grpc.pb.h"
#include "tfplugin5.grpc.pb.h"

namespace tfdriver {

struct LaunchOptions {
  std::string binary;
  bool send_cookie = true;  // false: start it the way a user running it by hand would
  bool use_tls = true;      // false: no PLUGIN_CLIENT_CERT, plaintext
  // Extra or replaced environment variables for the child.
  std::map<std::string, std::string> env;
  // Where the child's standard error goes; empty: inherited.
  std::string stderr_path;
  std::chrono::milliseconds start_timeout = std::chrono::minutes(1);
};

class PluginClient {
 public:
  static qv::Result<std::unique_ptr<PluginClient>> Start(const LaunchOptions& opts);
  ~PluginClient();  // kills the plugin if it still runs

  PluginClient(const PluginClient&) = delete;
  PluginClient& operator=(const PluginClient&) = delete;

  tfplugin5::Provider::Stub& provider() { return *provider_; }
  // The connection the stubs use (for services without generated stubs here).
  std::shared_ptr<grpc::Channel> channel() { return channel_; }
  const framework::Handshake& handshake() const { return handshake_; }
  pid_t pid() const { return pid_; }
  const std::string& server_cert_pem() const { return server_cert_pem_; }
  // Time from starting the process to reading its handshake line.
  std::chrono::nanoseconds handshake_latency() const { return handshake_latency_; }

  // A separate channel to the same plugin presenting `identity` as the client
  // certificate (the plugin should refuse any but the one it was given).
  std::shared_ptr<grpc::Channel> ChannelWithIdentity(const framework::SelfSignedCert& identity);

  // Terraform's Close: Shutdown RPC, then up to `grace` for the process to exit,
  // then SIGKILL. Error "plugin failed to exit gracefully" in that last case.
  qv::Status Shutdown(std::chrono::milliseconds grace = std::chrono::seconds(2));

  // The exit status once the process ended within `timeout` (waitpid form).
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);

 private:
  PluginClient() = default;
  std::shared_ptr<grpc::Channel> Connect(const framework::SelfSignedCert* identity);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int exit_status_ = 0;
  int stdout_fd_ = -1;
  std::thread drain_;  // keeps reading the plugin's stdout after the handshake
  framework::Handshake handshake_;
  framework::SelfSignedCert client_cert_;
  bool tls_ = true;
  std::string server_cert_pem_;
  std::chrono::nanoseconds handshake_latency_{0};
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<tfplugin5::Provider::Stub> provider_;
  std::unique_ptr<plugin::GRPCController::Stub> controller_;
};

}  // namespace tfdriver
