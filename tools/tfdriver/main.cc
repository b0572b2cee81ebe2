// tfdriver: drives a provider plugin the way Terraform does.
//
//   tfdriver schema BINARY
//       prints the provider's schema as JSON.
#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "plugin_client.h"
#include "schema_json.h"

namespace {

void Usage() {
  std::fputs(
      "usage:\n"
      "  tfdriver schema BINARY\n",
      stderr);
}

int Schema(const std::string& binary) {
  tfdriver::LaunchOptions opts;
  opts.binary = binary;
  auto client = tfdriver::PluginClient::Start(opts);
  if (!client.ok()) {
    std::fprintf(stderr, "Error: %s\n", client.status().message().c_str());
    return 1;
  }
  grpc::ClientContext ctx;
  tfplugin5::GetProviderSchema::Response resp;
  grpc::Status st = (*client)->provider().GetSchema(&ctx, {}, &resp);
  (void)(*client)->Shutdown();
  if (!st.ok()) {
    std::fprintf(stderr, "Error: rpc error: code = %d desc = %s\n", st.error_code(),
                 st.error_message().c_str());
    return 1;
  }
  bool failed = false;
  for (const auto& d : resp.diagnostics()) {
    bool err = d.severity() == tfplugin5::Diagnostic::ERROR;
    failed = failed || err;
    std::fprintf(stderr, "%s: %s\n%s\n", err ? "Error" : "Warning", d.summary().c_str(),
                 d.detail().c_str());
  }
  if (failed) return 1;
  std::cout << tfdriver::SchemaToJson(resp).dump(2) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "schema") == 0) return Schema(argv[2]);
  Usage();
  return 2;
}
