// Start-up cost of a provider plugin: over repeated starts, the time from
// exec to the handshake line and the resident memory once GetSchema has been
// answered. Prints medians (and the spread).
//
// Usage: handshake_bench PROVIDER_BINARY [RUNS]
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "plugin_client.h"

namespace {

long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

template <typename T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: handshake_bench PROVIDER_BINARY [RUNS]\n");
    return 2;
  }
  int runs = argc > 2 ? std::atoi(argv[2]) : 50;
  std::vector<double> ms;
  std::vector<long> kib;
  for (int i = 0; i < runs; ++i) {
    tfdriver::LaunchOptions o;
    o.binary = argv[1];
    auto c = tfdriver::PluginClient::Start(o);
    if (!c.ok()) {
      std::fprintf(stderr, "start failed: %s\n", c.status().message().c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>((*c)->handshake_latency()).count());
    grpc::ClientContext ctx;
    tfplugin5::GetProviderSchema::Response resp;
    if (!(*c)->provider().GetSchema(&ctx, {}, &resp).ok()) {
      std::fprintf(stderr, "GetSchema failed\n");
      return 1;
    }
    kib.push_back(ResidentKiB((*c)->pid()));
    (void)(*c)->Shutdown();
  }
  auto [mn, mx] = std::minmax_element(ms.begin(), ms.end());
  std::printf("runs: %d\n", runs);
  std::printf("exec to handshake: median %.2f ms (min %.2f, max %.2f)\n", Median(ms), *mn, *mx);
  std::printf("resident after GetSchema: median %.1f MiB\n", Median(kib) / 1024.0);
  return 0;
}
