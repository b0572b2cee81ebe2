// The pieces the walks of a workflow share: the plugin session of one walk
// (its client and schemas), one object's change, and the RPC call helper.
// Private to the workflow's own files.
#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "workflow.h"

namespace tfdriver {

using framework::WireTypePtr;

struct Workflow::Session {
  std::unique_ptr<PluginClient> client;
  tfplugin5::GetProviderSchema::Response schema;
  WireTypePtr provider_type;
  std::map<std::string, WireTypePtr> resource_types;
  std::map<std::string, WireTypePtr> data_types;

  const tfplugin5::Schema* Resource(const std::string& type) const {
    auto it = schema.resource_schemas().find(type);
    return it == schema.resource_schemas().end() ? nullptr : &it->second;
  }
  const tfplugin5::Schema* Data(const std::string& type) const {
    auto it = schema.data_source_schemas().find(type);
    return it == schema.data_source_schemas().end() ? nullptr : &it->second;
  }
};

struct Workflow::Change {
  std::string addr;
  bool data = false;
  const ConfigObject* cfg = nullptr;  // null for an object only in the state
  std::string type;
  std::string name;
  Action action = Action::kNoOp;
  Value prior;
  std::string prior_private;
  Value config;
  Value planned;
  std::string planned_private;
  std::vector<std::string> replace_paths;
};

inline constexpr auto kRpcTimeout = std::chrono::minutes(5);

inline std::string RpcError(const grpc::Status& st) {
  return "rpc error: code = " + std::to_string(static_cast<int>(st.error_code())) +
         " desc = " + st.error_message();
}

template <typename Req, typename Resp, typename Method>
inline qv::Status Call(tfplugin5::Provider::Stub& stub, Method method, const Req& req, Resp* resp) {
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + kRpcTimeout);
  grpc::Status st = (stub.*method)(&ctx, req, resp);
  if (!st.ok()) return qv::Status::Error(RpcError(st));
  return qv::Status::OK();
}

// An attribute of an object value; null when absent.
const Value& AttrOf(const Value& obj, const std::string& name);
// The object's string `id`, or "".
std::string IdOf(const Value& v);

}  // namespace tfdriver
