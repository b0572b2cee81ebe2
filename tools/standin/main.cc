// standin: the stand-in Quorvane service as a program.
//
//   standin --listen 127.0.0.1:0 --token T [--seed FILE|none] [--log FILE] [--scenario FILE]
//           [--allow-non-loopback] [--no-config-keys] [--threads N]
//           [--tls-cert FILE --tls-key FILE]
//
// Prints its base URL ("http://127.0.0.1:43123/v2") as the first line of standard output and
// serves until SIGTERM or SIGINT. The token may come from QUORVANE_STANDIN_TOKEN instead of the
// command line. Exit status 0 after a clean stop, 2 on bad arguments or a failed start.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "listen_address.h"
#include "server.h"

namespace {

constexpr char kUsage[] =
    "usage: standin --listen HOST:PORT --token TOKEN [--seed FILE|none] [--log FILE]\n"
    "               [--scenario FILE] [--allow-non-loopback] [--no-config-keys] [--threads N]\n"
    "               [--tls-cert FILE --tls-key FILE]\n"
    "The token may also be given in QUORVANE_STANDIN_TOKEN.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "standin: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  standin::ServerOptions options;
  std::string listen = "127.0.0.1:0";
  std::string seed_path, scenario_path;
  if (const char* env = std::getenv("QUORVANE_STANDIN_TOKEN")) options.token = env;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--listen") {
      ok = value(listen);
    } else if (arg == "--token") {
      ok = value(options.token);
    } else if (arg == "--seed") {
      ok = value(seed_path);
    } else if (arg == "--log") {
      ok = value(options.log_path);
    } else if (arg == "--scenario") {
      ok = value(scenario_path);
    } else if (arg == "--allow-non-loopback") {
      options.allow_non_loopback = true;
    } else if (arg == "--no-config-keys") {
      options.store.fill_config_keys = false;
    } else if (arg == "--threads") {
      std::string n;
      ok = value(n) && !n.empty() && n.find_first_not_of("0123456789") == std::string::npos &&
           n.size() < 5;
      if (ok) options.threads = std::atoi(n.c_str());
      ok = ok && options.threads > 0;
    } else if (arg == "--tls-cert") {
      ok = value(options.tls_cert);
    } else if (arg == "--tls-key") {
      ok = value(options.tls_key);
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      return Fail("unknown argument \"" + arg + "\"\n" + kUsage);
    }
    if (!ok) return Fail("a bad or missing value for " + arg + "\n" + kUsage);
  }

  auto address = standin::ParseListenAddress(listen);
  if (!address.ok()) return Fail(address.status().message());
  options.host = address->host;
  options.port = address->port;
  if (options.token.empty()) return Fail("a token is required (--token or QUORVANE_STANDIN_TOKEN)");
  if (options.tls_cert.empty() != options.tls_key.empty()) {
    return Fail("--tls-cert and --tls-key go together\n" + std::string(kUsage));
  }
  if (seed_path == "none") {
    options.seed = nullptr;
  } else if (!seed_path.empty()) {
    auto seed = standin::ReadJsonFile(seed_path);
    if (!seed.ok()) return Fail(seed.status().message());
    options.seed = std::move(seed).value();
  }
  if (!scenario_path.empty()) {
    auto scenario = standin::ReadJsonFile(scenario_path);
    if (!scenario.ok()) return Fail(scenario.status().message());
    options.scenario = std::move(scenario).value();
  }
  if (options.allow_non_loopback && !standin::IsLoopbackHost(options.host)) {
    std::fprintf(stderr, "standin: warning: serving on %s, outside loopback\n",
                 options.host.c_str());
  }

  // The serving threads inherit this mask, so the signals reach only the sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  standin::Server server(std::move(options));
  auto port = server.Start();
  if (!port.ok()) return Fail(port.status().message());
  std::printf("%s\n", server.BaseUrl().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop_signals, &sig);
  server.Stop();
  return 0;
}
