// The gRPC methods a provider plugin serves: tfplugin5.Provider (forwarding
// every RPC to ProviderServer), plugin.GRPCController, plugin.GRPCStdio and
// grpc.health.v1.Health, as a table from full method name to handler over the
// raw messages, so one completion-queue loop can serve them all.
//
// Handlers are thread-safe as far as ProviderServer is. A handler never lets an
// exception escape; one that reaches it becomes an INTERNAL status. A method
// not in the table answers UNIMPLEMENTED (see RpcTable::Find).
#pragma once

#include <grpcpp/grpcpp.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/provider_server.h"

namespace framework {

struct Rpc {
  // Decodes the request in `in`, runs the method and encodes its answer in
  // `out`; `out` stays empty for a method that streams no message back.
  std::function<grpc::Status(grpc::ByteBuffer* in, grpc::ByteBuffer* out)> run;
  // The method may wait on the service (reads, applies, imports, configure):
  // when it announces a wait, the thread it arrived on passes the completion
  // queue to another, so calls of other objects go on meanwhile (call_loop.h).
  bool may_wait = false;
  // Of a method that may wait: the resource type the request names, which
  // with the method tells whether its calls wait (empty: the method alone).
  std::function<std::string(grpc::ByteBuffer* in)> kind;
  // The method streams its answer: it is served through the generic service,
  // every other one as a registered unary method, whose request arrives with
  // the call (one completion less per call).
  bool streams = false;
};

class RpcTable {
 public:
  // `on_shutdown` runs when Terraform ends the plugin; it must not block.
  RpcTable(ProviderServer* server, std::function<void()> on_shutdown);
  // The given methods alone (the call loop's tests).
  explicit RpcTable(std::unordered_map<std::string, Rpc> rpcs) : rpcs_(std::move(rpcs)) {}

  // The method's entry, or nullptr when the plugin does not serve it.
  const Rpc* Find(const std::string& method) const;
  // The full names of the methods that do not stream, sorted.
  std::vector<std::string> UnaryMethods() const;

 private:
  std::unordered_map<std::string, Rpc> rpcs_;
};

}  // namespace framework
