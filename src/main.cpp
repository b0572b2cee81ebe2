// terraform-provider-quorvane: Terraform starts this executable and drives it
// over its plugin protocol.
#include "framework/serve.h"
#include "quorvane/provider.h"

int main() { return framework::Serve(quorvane::Provider); }
