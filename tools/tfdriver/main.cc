// tfdriver: drives a provider plugin the way Terraform does.
//
//   tfdriver schema BINARY
//       prints the provider's schema as JSON.
//   tfdriver validate|plan|apply|destroy --provider BINARY --config FILE.tf.json
//            --state STATE.json [--detailed-exitcode] [--refresh-only (plan)] [--verbose]
//   tfdriver import --provider BINARY --config FILE.tf.json --state STATE.json [--verbose]
//            ADDR ID
//
// Plans are printed as Terraform prints them, sensitive values as "(sensitive
// value)". What Terraform tolerates of a provider on the legacy type system
// ("Provider produced invalid plan ... (tolerated ...)") goes to Terraform's
// log, not its output: --verbose prints it.
//
// Exit codes as Terraform's: 0 success, 1 error; with --detailed-exitcode,
// plan exits 2 when there are changes.
#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "plugin_client.h"
#include "schema_json.h"
#include "workflow.h"

namespace {

void Usage() {
  std::fputs(
      "usage:\n"
      "  tfdriver schema BINARY\n"
      "  tfdriver validate|plan|apply|destroy --provider BINARY --config FILE.tf.json\n"
      "           --state STATE.json [--detailed-exitcode] [--refresh-only (plan)] [--verbose]\n"
      "  tfdriver import --provider BINARY --config FILE.tf.json --state STATE.json [--verbose]\n"
      "           ADDR ID\n",
      stderr);
}

// Starts the plugin, asks for its schema and stops it again. Warnings and errors go to stderr and
// the JSON is printed only when no error was reported, so stdout holds either the whole document
// or nothing.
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
  // The status is looked at after the shutdown below, so the plugin is stopped whether or not the
  // call worked.
  grpc::Status st = (*client)->provider().GetSchema(&ctx, {}, &resp);
  (void)(*client)->Shutdown();
  if (!st.ok()) {
    std::fprintf(stderr, "Error: rpc error: code = %d desc = %s\n", st.error_code(),
                 st.error_message().c_str());
    return 1;
  }
  // The loop does not stop at the first error, so every diagnostic is printed before the command
  // fails.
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

int Run(const std::string& cmd, const std::vector<std::string>& args) {
  tfdriver::WorkflowOptions o;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    bool ok = true;
    if (a == "--provider") {
      ok = value(&o.binary);
    } else if (a == "--config") {
      ok = value(&o.config_path);
    } else if (a == "--state") {
      ok = value(&o.state_path);
    } else if (a == "--detailed-exitcode" || a == "-detailed-exitcode") {
      o.detailed_exitcode = true;
    } else if (a == "--refresh-only" || a == "-refresh-only") {
      o.refresh_only = true;
    } else if (a == "--verbose" || a == "-v") {
      o.verbose = true;
    } else if (a.rfind("--", 0) == 0) {
      ok = false;
    } else {
      positional.push_back(a);
    }
    if (!ok) {
      Usage();
      return 1;
    }
  }
  if (o.binary.empty() || o.config_path.empty() || o.state_path.empty()) {
    Usage();
    return 1;
  }
  tfdriver::Workflow w(o, std::cout, std::cerr);
  if (cmd == "import") {
    if (positional.size() != 2) {
      Usage();
      return 1;
    }
    return w.Import(positional[0], positional[1]);
  }
  if (!positional.empty()) {
    Usage();
    return 1;
  }
  if (cmd == "validate") return w.Validate();
  if (cmd == "plan") return w.Plan();
  if (cmd == "apply") return w.Apply();
  return w.Destroy();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return 1;
  }
  std::string cmd = argv[1];
  // argc is at least 2 here, so the range is valid, and empty when the command has no arguments.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (cmd == "schema" && args.size() == 1) return Schema(args[0]);
  if (cmd == "validate" || cmd == "plan" || cmd == "apply" || cmd == "destroy" || cmd == "import") {
    return Run(cmd, args);
  }
  Usage();
  return 1;
}
