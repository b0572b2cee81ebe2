// Serve: runs the plugin protocol server for a provider until Terraform ends it.
// Provider-facing API (the provider's main calls it).
#pragma once

#include "framework/schema.h"

namespace framework {

// Checks the magic cookie, performs the handshake (protocol 5 over gRPC with
// automatic mutual TLS) and serves until Shutdown. Returns the process exit code.
int Serve(ProviderFunc factory);

}  // namespace framework
