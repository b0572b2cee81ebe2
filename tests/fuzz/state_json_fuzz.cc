// The stored-state path: JSON state decoded against a resource's type and upgraded through the
// plugin server, as Terraform sends it after reading a state file.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/codec.h"
#include "framework/provider_server.h"
#include "fuzz_schemas.h"
#include "quorvane/provider.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static framework::ProviderServer* const server =
      new framework::ProviderServer([] { return quorvane::Provider(); });
  std::string_view payload;
  const auto& t =
      qv_fuzz::Pick(std::string_view(reinterpret_cast<const char*>(data), size), &payload);
  (void)framework::DecodeJson(payload, *t.type);
  tfplugin5::UpgradeResourceState::Request req;
  req.set_type_name(t.name);
  req.set_version(0);
  req.mutable_raw_state()->set_json(std::string(payload));
  tfplugin5::UpgradeResourceState::Response resp;
  server->UpgradeResourceState(req, &resp);
  return 0;
}
