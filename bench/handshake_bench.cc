// Start-up cost of provider plugins: over repeated starts, the time from exec
// to the handshake line and the resident memory once GetSchema has been
// answered. Given a second provider (a Go SDK provider such as the null
// provider), both are started in alternating runs, so that both see the same
// machine, and the ratios are printed against the targets.
//
// Usage: handshake_bench PROVIDER_BINARY [PEER_BINARY] [RUNS]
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

struct Samples {
  std::string binary;
  std::vector<double> ms;
  std::vector<long> kib;
};

bool StartOnce(Samples* s) {
  tfdriver::LaunchOptions o;
  o.binary = s->binary;
  o.stderr_path = "/dev/null";
  auto c = tfdriver::PluginClient::Start(o);
  if (!c.ok()) {
    std::fprintf(stderr, "%s: start failed: %s\n", s->binary.c_str(), c.status().message().c_str());
    return false;
  }
  s->ms.push_back(std::chrono::duration<double, std::milli>((*c)->handshake_latency()).count());
  grpc::ClientContext ctx;
  tfplugin5::GetProviderSchema::Response resp;
  if (!(*c)->provider().GetSchema(&ctx, {}, &resp).ok()) {
    std::fprintf(stderr, "%s: GetSchema failed\n", s->binary.c_str());
    return false;
  }
  s->kib.push_back(ResidentKiB((*c)->pid()));
  (void)(*c)->Shutdown();
  return true;
}

void Report(const Samples& s) {
  auto [mn, mx] = std::minmax_element(s.ms.begin(), s.ms.end());
  std::printf("== %s (%zu runs)\n", s.binary.c_str(), s.ms.size());
  std::printf("exec to handshake: median %.2f ms (min %.2f, max %.2f)\n", Median(s.ms), *mn, *mx);
  std::printf("resident after GetSchema: median %.1f MiB\n", Median(s.kib) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: handshake_bench PROVIDER_BINARY [PEER_BINARY] [RUNS]\n");
    return 2;
  }
  std::vector<Samples> all{{argv[1], {}, {}}};
  int runs = 50;
  if (argc > 2) {
    char* end = nullptr;
    long n = std::strtol(argv[2], &end, 10);
    if (*end == '\0') {
      runs = static_cast<int>(n);
    } else {
      all.push_back({argv[2], {}, {}});
      if (argc > 3) runs = std::atoi(argv[3]);
    }
  }
  for (int i = 0; i < runs; ++i) {
    for (Samples& s : all) {
      if (!StartOnce(&s)) return 1;
    }
  }
  for (const Samples& s : all) Report(s);
  if (all.size() == 2) {
    double t = Median(all[0].ms) / Median(all[1].ms);
    double m = static_cast<double>(Median(all[0].kib)) / static_cast<double>(Median(all[1].kib));
    std::printf("ratio exec to handshake: %.2f (target <= 0.50)\n", t);
    std::printf("ratio resident after GetSchema: %.2f (target <= 1.00)\n", m);
  }
  return 0;
}
