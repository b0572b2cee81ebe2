// Start-up cost of provider plugins, in alternating runs so that every binary
// sees the same machine:
// - CPU to the handshake: the process is started as a plugin host starts it,
//   stopped (SIGSTOP) as soon as its handshake line is read, and killed; the
//   kernel's account of the whole process (all its threads, also those that
//   ended) from wait4 is its CPU, user plus system. CPU time, not wall time,
//   is what other work on a shared machine disturbs least.
// - Resident memory at the handshake (VmRSS while stopped there), and once
//   GetSchema has been answered. How much of an executable a fault maps
//   depends on how its pages came into the page cache (the kernel keeps a file
//   written in large pieces in large folios and maps them whole), so each
//   binary's cached pages are dropped first: all are then read as exec reads
//   them, whatever wrote them last.
// The provider is compared with a bare gRPC server (bench/bare_server.cc) for
// CPU, and with a Go SDK provider such as the null provider for memory; the
// ratios are printed against their targets.
//
// Usage: handshake_bench [--bare BARE_SERVER] [--peer PEER_BINARY] [--runs N] PROVIDER_BINARY
#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "framework/plugin_handshake.h"
#include "framework/plugin_tls.h"
#include "plugin_client.h"

extern char** environ;

namespace {

// A /proc/PID/status figure in KiB ("VmRSS", "RssFile", "RssAnon").
long StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Samples {
  std::string label;
  std::string binary;
  std::vector<double> cpu_ms;      // to the handshake
  std::vector<double> rss_mib;     // at the handshake
  std::vector<double> file_mib;    // of which file pages
  std::vector<double> schema_mib;  // after GetSchema
};

// The environment a plugin host gives its plugin (TLS with a client certificate).
std::vector<std::string> PluginEnvironment(const std::string& client_cert_pem) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    if (kv.rfind(framework::kMagicCookieKey + std::string("="), 0) == 0) continue;
    if (kv.rfind("PLUGIN_", 0) == 0) continue;
    env.push_back(kv);
  }
  env.push_back(std::string(framework::kMagicCookieKey) + "=" + framework::kMagicCookieValue);
  env.push_back("PLUGIN_PROTOCOL_VERSIONS=5");
  env.push_back("PLUGIN_MIN_PORT=10000");
  env.push_back("PLUGIN_MAX_PORT=25000");
  env.push_back("PLUGIN_CLIENT_CERT=" + client_cert_pem);
  return env;
}

// Drops the page cache of one file (the file's own pages only); written out
// first, as the kernel keeps pages not yet written (a binary just built).
void DropCachedPages(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// Starts binary, reads its handshake line, stops it there, measures and kills it.
bool ToHandshake(Samples* s, std::vector<std::string> env) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string bin = s->binary;
  char* argv[] = {bin.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    std::fprintf(stderr, "%s: cannot start: %s\n", bin.c_str(), std::strerror(rc));
    return false;
  }
  std::string line;
  while (line.find('\n') == std::string::npos) {
    pollfd pfd{out[0], POLLIN, 0};
    if (poll(&pfd, 1, 60000) <= 0) break;
    char buf[4096];
    ssize_t got = read(out[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    line.append(buf, static_cast<size_t>(got));
  }
  bool ok = line.find('\n') != std::string::npos;
  kill(pid, SIGSTOP);
  int status = 0;
  waitpid(pid, &status, WUNTRACED);
  if (ok) {
    s->rss_mib.push_back(StatusKiB(pid, "VmRSS") / 1024.0);
    s->file_mib.push_back(StatusKiB(pid, "RssFile") / 1024.0);
  }
  kill(pid, SIGKILL);
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  close(out[0]);
  if (!ok) {
    std::fprintf(stderr, "%s: no handshake line\n", bin.c_str());
    return false;
  }
  double us = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 +
              static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  s->cpu_ms.push_back(us / 1000);
  return true;
}

// Starts binary through the plugin client, asks for the schema, measures.
bool AfterGetSchema(Samples* s) {
  tfdriver::LaunchOptions o;
  o.binary = s->binary;
  o.stderr_path = "/dev/null";
  auto c = tfdriver::PluginClient::Start(o);
  if (!c.ok()) {
    std::fprintf(stderr, "%s: start failed: %s\n", s->binary.c_str(), c.status().message().c_str());
    return false;
  }
  grpc::ClientContext ctx;
  tfplugin5::GetProviderSchema::Response resp;
  if (!(*c)->provider().GetSchema(&ctx, {}, &resp).ok()) {
    std::fprintf(stderr, "%s: GetSchema failed\n", s->binary.c_str());
    return false;
  }
  s->schema_mib.push_back(StatusKiB((*c)->pid(), "VmRSS") / 1024.0);
  (void)(*c)->Shutdown();
  return true;
}

void Report(const Samples& s) {
  auto [mn, mx] = std::minmax_element(s.cpu_ms.begin(), s.cpu_ms.end());
  std::printf("== %s: %s (%zu runs)\n", s.label.c_str(), s.binary.c_str(), s.cpu_ms.size());
  std::printf("  CPU to the handshake:        median %6.2f ms (min %.2f, max %.2f)\n",
              Median(s.cpu_ms), *mn, *mx);
  std::printf("  VmRSS at the handshake:      median %6.2f MiB (file pages %.2f MiB)\n",
              Median(s.rss_mib), Median(s.file_mib));
  if (!s.schema_mib.empty()) {
    std::printf("  VmRSS after GetSchema:       median %6.2f MiB\n", Median(s.schema_mib));
  }
}

// The ratio of a's runs to b's: the median of the ratios of the runs made one
// after the other, in which what the machine's drift changes cancels (the
// ratio of the medians beside it). target 0: shown for information.
void Ratio(const char* what, const std::vector<double>& a, const std::vector<double>& b,
           double target) {
  std::vector<double> pairs;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) pairs.push_back(a[i] / b[i]);
  double r = Median(pairs);
  std::printf("ratio %-44s %5.2f (of the medians %.2f)", what, r, Median(a) / Median(b));
  if (target > 0) std::printf(" (target <= %.2f)%s", target, r <= target ? "" : "  ABOVE TARGET");
  std::printf("\n");
}

int Usage() {
  std::fprintf(stderr,
               "usage: handshake_bench [--bare BARE_SERVER] [--peer PEER_BINARY] [--runs N] "
               "PROVIDER_BINARY\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  std::string provider;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0) {
      if (i + 1 >= argc) return Usage();
      opt[a] = argv[++i];
    } else {
      provider = a;
    }
  }
  if (provider.empty()) return Usage();
  int runs = opt.count("--runs") ? std::atoi(opt["--runs"].c_str()) : 30;
  if (runs < 1) return Usage();

  std::vector<Samples> all{{"provider", provider, {}, {}, {}, {}}};
  Samples* bare = nullptr;
  Samples* peer = nullptr;
  if (opt.count("--bare")) all.push_back({"bare server", opt["--bare"], {}, {}, {}, {}});
  if (opt.count("--peer")) all.push_back({"peer", opt["--peer"], {}, {}, {}, {}});
  for (Samples& s : all) {
    if (s.label == "bare server") bare = &s;
    if (s.label == "peer") peer = &s;
  }

  auto cert = framework::MakeSelfSignedCert(framework::CertCurve::kP521, /*ca=*/true);
  if (!cert.ok()) return 1;
  std::vector<std::string> env = PluginEnvironment(cert->cert_pem);
  for (Samples& s : all) {
    DropCachedPages(s.binary);
    // A first start, not counted, reads the executable back in.
    Samples warm{s.label, s.binary, {}, {}, {}, {}};
    if (!ToHandshake(&warm, env)) return 1;
  }
  for (int i = 0; i < runs; ++i) {
    for (Samples& s : all) {
      if (!ToHandshake(&s, env)) return 1;
      if (&s != bare && !AfterGetSchema(&s)) return 1;
    }
  }
  for (const Samples& s : all) Report(s);
  const Samples& p = all[0];
  if (bare != nullptr) {
    Ratio("CPU to the handshake, provider/bare server:", p.cpu_ms, bare->cpu_ms, 1.2);
  }
  if (peer != nullptr) {
    Ratio("CPU to the handshake, provider/peer:", p.cpu_ms, peer->cpu_ms, 0);
    Ratio("VmRSS at the handshake, provider/peer:", p.rss_mib, peer->rss_mib, 1.0);
    Ratio("VmRSS after GetSchema, provider/peer:", p.schema_mib, peer->schema_mib, 1.0);
  }
  return 0;
}
