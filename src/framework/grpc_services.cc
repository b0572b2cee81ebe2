#include "framework/grpc_services.h"

#include <google/protobuf/arena.h>
#include <grpcpp/impl/codegen/proto_utils.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/mask.h"
#include "grpc_controller.pb.h"
#include "grpc_stdio.pb.h"
#include "tfplugin5.pb.h"

namespace framework {
namespace {

// Runs one forwarded call; an exception that escapes the provider layer is a
// bug there, reported to Terraform as an error instead of killing the plugin.
template <typename F>
grpc::Status Guard(const std::string& rpc, F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[ERROR] %s: unexpected exception: %s\n", rpc.c_str(),
                 qv::MaskSecrets(e.what()).c_str());
    return grpc::Status(grpc::StatusCode::INTERNAL, rpc + ": " + e.what());
  } catch (...) {
    std::fprintf(stderr, "[ERROR] %s: unexpected exception\n", rpc.c_str());
    return grpc::Status(grpc::StatusCode::INTERNAL, rpc + ": unexpected exception");
  }
}

// The type_name of a request that holds it as its first field, read off the
// encoded message without decoding it (the field comes first on the wire);
// empty when it is not there.
std::string LeadingTypeName(grpc::ByteBuffer* in) {
  std::vector<grpc::Slice> slices;
  if (!in->Dump(&slices).ok() || slices.empty()) return "";
  const uint8_t* p = slices[0].begin();
  size_t n = slices[0].size();
  // Field 1, length-delimited, with a one-byte length (type names are short).
  if (n < 2 || p[0] != 0x0a || p[1] >= 0x80 || n < 2 + static_cast<size_t>(p[1])) return "";
  return std::string(reinterpret_cast<const char*>(p + 2), p[1]);
}

// A unary method: the request decoded into Req, `f(req, &resp)` run, Resp encoded.
template <typename Req, typename Resp, typename F>
Rpc Unary(std::string name, bool may_wait, F f) {
  return {[name = std::move(name), f = std::move(f)](grpc::ByteBuffer* in, grpc::ByteBuffer* out) {
            return Guard(name, [&] {
              // Both messages live in one arena, its first block on the stack:
              // their fields and texts take no allocation of their own.
              alignas(std::max_align_t) char first_block[4096];
              google::protobuf::ArenaOptions options;
              options.initial_block = first_block;
              options.initial_block_size = sizeof first_block;
              google::protobuf::Arena arena(options);
              Req* req = google::protobuf::Arena::CreateMessage<Req>(&arena);
              if (grpc::Status st = grpc::SerializationTraits<Req>::Deserialize(in, req);
                  !st.ok()) {
                return st;
              }
              Resp* resp = google::protobuf::Arena::CreateMessage<Resp>(&arena);
              f(*req, resp);
              bool own = false;
              return grpc::SerializationTraits<Resp>::Serialize(*resp, out, &own);
            });
          },
          may_wait};
}

// A Provider method answered by ProviderServer member `m`.
template <typename Req, typename Resp>
Rpc Forward(ProviderServer* server, void (ProviderServer::*m)(const Req&, Resp*), std::string name,
            bool may_wait) {
  return Unary<Req, Resp>(std::move(name), may_wait,
                          [server, m](const Req& req, Resp* resp) { (server->*m)(req, resp); });
}

// grpc.health.v1.Health/Check. Its two messages are tiny and not among the
// protocol's own, so they are read and written by hand:
// HealthCheckRequest{1: service} and HealthCheckResponse{1: status}.
grpc::Status HealthCheck(grpc::ByteBuffer* in, grpc::ByteBuffer* out) {
  grpc::Slice whole;
  if (!in->DumpToSingleSlice(&whole).ok()) {
    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "unreadable health check request");
  }
  std::string req(reinterpret_cast<const char*>(whole.begin()), whole.size());
  std::string service;
  // The one field, length-delimited with a one-byte length (service names are short).
  if (req.size() >= 2 && req[0] == 0x0a && static_cast<unsigned char>(req[1]) < 0x80 &&
      req.size() == 2 + static_cast<size_t>(req[1])) {
    service = req.substr(2);
  } else if (!req.empty()) {
    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "unreadable health check request");
  }
  if (!service.empty() && service != "plugin") {
    return grpc::Status(grpc::StatusCode::NOT_FOUND, "unknown service");
  }
  static const char kServing[] = {0x08, 0x01};
  grpc::Slice reply(kServing, sizeof kServing);
  *out = grpc::ByteBuffer(&reply, 1);
  return grpc::Status::OK;
}

}  // namespace

RpcTable::RpcTable(ProviderServer* server, std::function<void()> on_shutdown) {
  namespace tf = tfplugin5;
  const std::string p = "/tfplugin5.Provider/";
  auto forward = [&](const std::string& name, bool may_wait, auto method) {
    return std::pair{p + name, Forward(server, method, name, may_wait)};
  };
  rpcs_.insert(forward("GetSchema", false, &ProviderServer::GetSchema));
  rpcs_.insert(forward("PrepareProviderConfig", false, &ProviderServer::PrepareProviderConfig));
  rpcs_.insert(
      forward("ValidateResourceTypeConfig", false, &ProviderServer::ValidateResourceTypeConfig));
  rpcs_.insert(
      forward("ValidateDataSourceConfig", false, &ProviderServer::ValidateDataSourceConfig));
  rpcs_.insert(forward("UpgradeResourceState", false, &ProviderServer::UpgradeResourceState));
  rpcs_.insert(forward("PlanResourceChange", false, &ProviderServer::PlanResourceChange));
  rpcs_.insert(forward("Configure", true, &ProviderServer::Configure));
  // Their requests name the type first.
  for (auto [name, rpc] :
       {forward("ReadResource", true, &ProviderServer::ReadResource),
        forward("ApplyResourceChange", true, &ProviderServer::ApplyResourceChange),
        forward("ImportResourceState", true, &ProviderServer::ImportResourceState),
        forward("ReadDataSource", true, &ProviderServer::ReadDataSource)}) {
    rpc.kind = LeadingTypeName;
    rpcs_.emplace(name, std::move(rpc));
  }
  rpcs_.insert(forward("Stop", false, &ProviderServer::Stop));
  rpcs_.insert(forward("GetMetadata", false, &ProviderServer::GetMetadata));
  // No resource declares an identity: the empty map says so.
  rpcs_[p + "GetResourceIdentitySchemas"] =
      Unary<tf::GetResourceIdentitySchemas::Request, tf::GetResourceIdentitySchemas::Response>(
          "GetResourceIdentitySchemas", false, [](const auto&, auto*) {});
  // Shutdown answers at once and leaves the stopping to `on_shutdown` (the
  // server cannot be stopped from inside one of its own calls).
  rpcs_["/plugin.GRPCController/Shutdown"] = Unary<plugin::Empty, plugin::Empty>(
      "Shutdown", false,
      [on_shutdown = std::move(on_shutdown)](const auto&, auto*) { on_shutdown(); });
  // The plugin writes nothing but the handshake on standard output and logs on
  // standard error, which the client reads directly, so the mirror stream ends
  // at once and empty; the client treats that end as normal.
  rpcs_["/plugin.GRPCStdio/StreamStdio"] = {
      [](grpc::ByteBuffer*, grpc::ByteBuffer*) { return grpc::Status::OK; }, false, nullptr, true};
  rpcs_["/grpc.health.v1.Health/Check"] = {HealthCheck, false};
}

const Rpc* RpcTable::Find(const std::string& method) const {
  auto it = rpcs_.find(method);
  return it == rpcs_.end() ? nullptr : &it->second;
}

std::vector<std::string> RpcTable::UnaryMethods() const {
  std::vector<std::string> names;
  for (const auto& [name, rpc] : rpcs_) {
    if (!rpc.streams) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace framework
