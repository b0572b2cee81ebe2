// terraform-provider-quorvane: Terraform starts this executable and drives it
// over its plugin protocol.
#include <openssl/crypto.h>

#include <cstdio>
#include <string_view>

#include "base/version.h"
#include "framework/serve.h"
#include "quorvane/provider.h"

int main(int argc, char** argv) {
  // Started by hand, the executable tells which release it is; under Terraform
  // it takes no arguments.
  if (argc == 2 &&
      (std::string_view(argv[1]) == "--version" || std::string_view(argv[1]) == "-version")) {
    const std::string_view version = qv::Version();
    std::printf("terraform-provider-quorvane %.*s\n", static_cast<int>(version.size()),
                version.data());
    return 0;
  }
  // The host's OpenSSL configuration is never read: the same settings on every
  // host, and no modules to load (a static executable cannot load them).
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  // Terraform starts the provider several times per command, and most starts
  // use a few types: each type's definition is built when a call first names it.
  return framework::Serve(quorvane::servedProvider);
}
