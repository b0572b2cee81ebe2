// terraform-provider-quorvane: Terraform starts this executable and drives it
// over its plugin protocol.
#include "framework/serve.h"
#include "quorvane/provider.h"

int main() {
  // The process-wide tables are complete before any request is served.
  quorvane::initStartupTables();
  return framework::Serve(quorvane::Provider);
}
