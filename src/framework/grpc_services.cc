#include "framework/grpc_services.h"

#include <cstdio>
#include <exception>
#include <string>

#include "base/mask.h"

namespace framework {
namespace {

// Runs one forwarded call; an exception that escapes the provider layer is a
// bug there, reported to Terraform as an error instead of killing the plugin.
template <typename F>
grpc::Status Guard(const char* rpc, F&& f) {
  try {
    f();
    return grpc::Status::OK;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[ERROR] %s: unexpected exception: %s\n", rpc,
                 qv::MaskSecrets(e.what()).c_str());
    return grpc::Status(grpc::StatusCode::INTERNAL, std::string(rpc) + ": " + e.what());
  } catch (...) {
    std::fprintf(stderr, "[ERROR] %s: unexpected exception\n", rpc);
    return grpc::Status(grpc::StatusCode::INTERNAL, std::string(rpc) + ": unexpected exception");
  }
}

}  // namespace

grpc::Status ProviderService::GetMetadata(grpc::ServerContext*,
                                          const tfplugin5::GetProviderMetadata::Request*,
                                          tfplugin5::GetProviderMetadata::Response* resp) {
  return Guard("GetMetadata", [&] {
    tfplugin5::GetProviderSchema::Response schema;
    server_->GetSchema(tfplugin5::GetProviderSchema::Request(), &schema);
    *resp->mutable_diagnostics() = schema.diagnostics();
    if (schema.has_server_capabilities()) {
      *resp->mutable_server_capabilities() = schema.server_capabilities();
    }
    for (const auto& [name, unused] : schema.resource_schemas()) {
      resp->add_resources()->set_type_name(name);
    }
    for (const auto& [name, unused] : schema.data_source_schemas()) {
      resp->add_data_sources()->set_type_name(name);
    }
  });
}

grpc::Status ProviderService::GetSchema(grpc::ServerContext*,
                                        const tfplugin5::GetProviderSchema::Request* req,
                                        tfplugin5::GetProviderSchema::Response* resp) {
  return Guard("GetSchema", [&] { server_->GetSchema(*req, resp); });
}

grpc::Status ProviderService::GetResourceIdentitySchemas(
    grpc::ServerContext*, const tfplugin5::GetResourceIdentitySchemas::Request*,
    tfplugin5::GetResourceIdentitySchemas::Response*) {
  // No resource declares an identity: the empty map says so.
  return grpc::Status::OK;
}

grpc::Status ProviderService::PrepareProviderConfig(
    grpc::ServerContext*, const tfplugin5::PrepareProviderConfig::Request* req,
    tfplugin5::PrepareProviderConfig::Response* resp) {
  return Guard("PrepareProviderConfig", [&] { server_->PrepareProviderConfig(*req, resp); });
}

grpc::Status ProviderService::ValidateResourceTypeConfig(
    grpc::ServerContext*, const tfplugin5::ValidateResourceTypeConfig::Request* req,
    tfplugin5::ValidateResourceTypeConfig::Response* resp) {
  return Guard("ValidateResourceTypeConfig",
               [&] { server_->ValidateResourceTypeConfig(*req, resp); });
}

grpc::Status ProviderService::ValidateDataSourceConfig(
    grpc::ServerContext*, const tfplugin5::ValidateDataSourceConfig::Request* req,
    tfplugin5::ValidateDataSourceConfig::Response* resp) {
  return Guard("ValidateDataSourceConfig", [&] { server_->ValidateDataSourceConfig(*req, resp); });
}

grpc::Status ProviderService::UpgradeResourceState(
    grpc::ServerContext*, const tfplugin5::UpgradeResourceState::Request* req,
    tfplugin5::UpgradeResourceState::Response* resp) {
  return Guard("UpgradeResourceState", [&] { server_->UpgradeResourceState(*req, resp); });
}

grpc::Status ProviderService::Configure(grpc::ServerContext*,
                                        const tfplugin5::Configure::Request* req,
                                        tfplugin5::Configure::Response* resp) {
  return Guard("Configure", [&] { server_->Configure(*req, resp); });
}

grpc::Status ProviderService::ReadResource(grpc::ServerContext*,
                                           const tfplugin5::ReadResource::Request* req,
                                           tfplugin5::ReadResource::Response* resp) {
  return Guard("ReadResource", [&] { server_->ReadResource(*req, resp); });
}

grpc::Status ProviderService::PlanResourceChange(grpc::ServerContext*,
                                                 const tfplugin5::PlanResourceChange::Request* req,
                                                 tfplugin5::PlanResourceChange::Response* resp) {
  return Guard("PlanResourceChange", [&] { server_->PlanResourceChange(*req, resp); });
}

grpc::Status ProviderService::ApplyResourceChange(
    grpc::ServerContext*, const tfplugin5::ApplyResourceChange::Request* req,
    tfplugin5::ApplyResourceChange::Response* resp) {
  return Guard("ApplyResourceChange", [&] { server_->ApplyResourceChange(*req, resp); });
}

grpc::Status ProviderService::ImportResourceState(
    grpc::ServerContext*, const tfplugin5::ImportResourceState::Request* req,
    tfplugin5::ImportResourceState::Response* resp) {
  return Guard("ImportResourceState", [&] { server_->ImportResourceState(*req, resp); });
}

grpc::Status ProviderService::ReadDataSource(grpc::ServerContext*,
                                             const tfplugin5::ReadDataSource::Request* req,
                                             tfplugin5::ReadDataSource::Response* resp) {
  return Guard("ReadDataSource", [&] { server_->ReadDataSource(*req, resp); });
}

grpc::Status ProviderService::Stop(grpc::ServerContext*, const tfplugin5::Stop::Request* req,
                                   tfplugin5::Stop::Response* resp) {
  return Guard("Stop", [&] { server_->Stop(*req, resp); });
}

grpc::Status ControllerService::Shutdown(grpc::ServerContext*, const plugin::Empty*,
                                         plugin::Empty*) {
  on_shutdown_();
  return grpc::Status::OK;
}

grpc::Status StdioService::StreamStdio(grpc::ServerContext*, const google::protobuf::Empty*,
                                       grpc::ServerWriter<plugin::StdioData>*) {
  return grpc::Status::OK;
}

}  // namespace framework
