// ProviderServer: the protocol-level provider, one method per RPC of tfplugin5.
//
// It turns the wire requests (dynamic values as msgpack or JSON against the
// schema's type) into calls of the provider definition's handlers and back.
// The gRPC layer (serve.cc) only moves messages between the socket and these
// methods. All methods are thread-safe: Terraform runs up to 10 operations at
// once. User problems become diagnostics in the response; the methods never throw.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "framework/schema.h"
#include "tfplugin5.pb.h"

namespace framework {

// The longest import id accepted, in bytes.
inline constexpr size_t kMaxImportIDBytes = 1024;

class ProviderServer {
 public:
  explicit ProviderServer(ProviderFunc factory);
  ~ProviderServer();
  ProviderServer(const ProviderServer&) = delete;
  ProviderServer& operator=(const ProviderServer&) = delete;

  void GetSchema(const tfplugin5::GetProviderSchema::Request& req,
                 tfplugin5::GetProviderSchema::Response* resp);
  // The type names and capabilities alone: no definition is built for it.
  void GetMetadata(const tfplugin5::GetProviderMetadata::Request& req,
                   tfplugin5::GetProviderMetadata::Response* resp);
  void PrepareProviderConfig(const tfplugin5::PrepareProviderConfig::Request& req,
                             tfplugin5::PrepareProviderConfig::Response* resp);
  void ValidateResourceTypeConfig(const tfplugin5::ValidateResourceTypeConfig::Request& req,
                                  tfplugin5::ValidateResourceTypeConfig::Response* resp);
  void ValidateDataSourceConfig(const tfplugin5::ValidateDataSourceConfig::Request& req,
                                tfplugin5::ValidateDataSourceConfig::Response* resp);
  void UpgradeResourceState(const tfplugin5::UpgradeResourceState::Request& req,
                            tfplugin5::UpgradeResourceState::Response* resp);
  void Configure(const tfplugin5::Configure::Request& req, tfplugin5::Configure::Response* resp);
  void ReadResource(const tfplugin5::ReadResource::Request& req,
                    tfplugin5::ReadResource::Response* resp);
  void PlanResourceChange(const tfplugin5::PlanResourceChange::Request& req,
                          tfplugin5::PlanResourceChange::Response* resp);
  void ApplyResourceChange(const tfplugin5::ApplyResourceChange::Request& req,
                           tfplugin5::ApplyResourceChange::Response* resp);
  void ImportResourceState(const tfplugin5::ImportResourceState::Request& req,
                           tfplugin5::ImportResourceState::Response* resp);
  void ReadDataSource(const tfplugin5::ReadDataSource::Request& req,
                      tfplugin5::ReadDataSource::Response* resp);
  // The terminal's Ctrl-C reached the process: the provider's InterruptFn.
  void Interrupt();
  void Stop(const tfplugin5::Stop::Request& req, tfplugin5::Stop::Response* resp);

 private:
  struct BlockInfo;  // a resource's or data source's effective schema and wire type
  struct Slot;       // one type's BlockInfo, built on first use
  using Slots = std::map<std::string, std::unique_ptr<Slot>>;
  static std::shared_ptr<const BlockInfo> Find(const Slots& slots, const std::string& name);
  std::shared_ptr<const BlockInfo> FindResource(const std::string& name) const;
  std::shared_ptr<const BlockInfo> FindDataSource(const std::string& name) const;
  Meta CurrentMeta();

  ProviderFunc factory_;
  std::shared_ptr<Provider> provider_;  // built once by the constructor, read-only afterwards
  std::mutex meta_mu_;                  // guards meta_ (Configure writes it once)
  Meta meta_;
  std::shared_ptr<const BlockInfo> provider_info_;
  Slots resources_;  // the maps are fixed by the constructor; each slot fills once
  Slots data_sources_;
  // The protocol schema, built on first request: the schema never changes.
  std::once_flag schema_once_;
  tfplugin5::GetProviderSchema::Response schema_;
};

}  // namespace framework
