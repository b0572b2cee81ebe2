/*
 * Takes the API client out of the framework's type-erased Meta; configuredClient builds on
 * providerClient and turns its null into an error value handlers can return.
 */
#include "quorvane/provider_context.h"

#include <any>

namespace quorvane {

api::API* providerClient(const framework::Meta& meta) {
  if (auto p = std::any_cast<std::shared_ptr<providerContext>>(&meta); p != nullptr && *p) {
    return (*p)->client.get();
  }
  return nullptr;
}

qv::Result<api::API*> configuredClient(const framework::Meta& meta) {
  api::API* client = providerClient(meta);
  if (client == nullptr) return qv::Status::Error("PROVIDER BUG: the provider is not configured");
  return client;
}

}  // namespace quorvane
