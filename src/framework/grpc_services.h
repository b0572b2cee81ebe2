// The gRPC services a provider plugin serves: tfplugin5.Provider (forwarding
// every RPC to ProviderServer), plugin.GRPCController and plugin.GRPCStdio.
//
// Thread-safe as far as ProviderServer is: gRPC calls the handlers from many
// threads at once. A handler never lets an exception escape; one that reaches
// it becomes an INTERNAL status. RPCs the provider does not implement answer
// UNIMPLEMENTED (the generated base class does that).
#pragma once

#include <functional>

#include "framework/provider_server.h"
#include "grpc_controller.grpc.pb.h"
#include "grpc_stdio.grpc.pb.h"
#include "tfplugin5.grpc.pb.h"

namespace framework {

class ProviderService final : public tfplugin5::Provider::Service {
 public:
  explicit ProviderService(ProviderServer* server) : server_(server) {}

  grpc::Status GetMetadata(grpc::ServerContext* ctx,
                           const tfplugin5::GetProviderMetadata::Request* req,
                           tfplugin5::GetProviderMetadata::Response* resp) override;
  grpc::Status GetSchema(grpc::ServerContext* ctx, const tfplugin5::GetProviderSchema::Request* req,
                         tfplugin5::GetProviderSchema::Response* resp) override;
  grpc::Status GetResourceIdentitySchemas(
      grpc::ServerContext* ctx, const tfplugin5::GetResourceIdentitySchemas::Request* req,
      tfplugin5::GetResourceIdentitySchemas::Response* resp) override;
  grpc::Status PrepareProviderConfig(grpc::ServerContext* ctx,
                                     const tfplugin5::PrepareProviderConfig::Request* req,
                                     tfplugin5::PrepareProviderConfig::Response* resp) override;
  grpc::Status ValidateResourceTypeConfig(
      grpc::ServerContext* ctx, const tfplugin5::ValidateResourceTypeConfig::Request* req,
      tfplugin5::ValidateResourceTypeConfig::Response* resp) override;
  grpc::Status ValidateDataSourceConfig(
      grpc::ServerContext* ctx, const tfplugin5::ValidateDataSourceConfig::Request* req,
      tfplugin5::ValidateDataSourceConfig::Response* resp) override;
  grpc::Status UpgradeResourceState(grpc::ServerContext* ctx,
                                    const tfplugin5::UpgradeResourceState::Request* req,
                                    tfplugin5::UpgradeResourceState::Response* resp) override;
  grpc::Status Configure(grpc::ServerContext* ctx, const tfplugin5::Configure::Request* req,
                         tfplugin5::Configure::Response* resp) override;
  grpc::Status ReadResource(grpc::ServerContext* ctx, const tfplugin5::ReadResource::Request* req,
                            tfplugin5::ReadResource::Response* resp) override;
  grpc::Status PlanResourceChange(grpc::ServerContext* ctx,
                                  const tfplugin5::PlanResourceChange::Request* req,
                                  tfplugin5::PlanResourceChange::Response* resp) override;
  grpc::Status ApplyResourceChange(grpc::ServerContext* ctx,
                                   const tfplugin5::ApplyResourceChange::Request* req,
                                   tfplugin5::ApplyResourceChange::Response* resp) override;
  grpc::Status ImportResourceState(grpc::ServerContext* ctx,
                                   const tfplugin5::ImportResourceState::Request* req,
                                   tfplugin5::ImportResourceState::Response* resp) override;
  grpc::Status ReadDataSource(grpc::ServerContext* ctx,
                              const tfplugin5::ReadDataSource::Request* req,
                              tfplugin5::ReadDataSource::Response* resp) override;
  grpc::Status Stop(grpc::ServerContext* ctx, const tfplugin5::Stop::Request* req,
                    tfplugin5::Stop::Response* resp) override;

 private:
  ProviderServer* server_;  // not owned; outlives the service
};

// Shutdown answers at once and leaves the stopping to `on_shutdown`, which must
// not block (the server cannot be stopped from inside one of its own handlers).
class ControllerService final : public plugin::GRPCController::Service {
 public:
  explicit ControllerService(std::function<void()> on_shutdown)
      : on_shutdown_(std::move(on_shutdown)) {}
  grpc::Status Shutdown(grpc::ServerContext* ctx, const plugin::Empty* req,
                        plugin::Empty* resp) override;

 private:
  std::function<void()> on_shutdown_;
};

// The plugin writes nothing but the handshake on standard output and logs on
// standard error, which the client reads directly, so the mirror stream ends at
// once and empty; the client treats that end as normal.
class StdioService final : public plugin::GRPCStdio::Service {
 public:
  grpc::Status StreamStdio(grpc::ServerContext* ctx, const google::protobuf::Empty* req,
                           grpc::ServerWriter<plugin::StdioData>* writer) override;
};

}  // namespace framework
