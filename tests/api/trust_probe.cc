// trust_probe: one https GET through the API client's transport, with the
// system's trusted roots laid out as a test asks, in a mount namespace of its
// own: a fresh tmpfs over /etc, filled with LAYOUT/etc, and empty ones over
// OpenSSL's own folders. The trust-store test runs it once per layout, since
// the roots are read once per process.
//
// Usage: trust_probe LAYOUT URL [CA_FILE]   (CA_FILE: the provider's own CA)
// Exit: 0 with "reply STATUS", 1 with the failure, 77 when mount namespaces are
// not allowed here, 2 when the layout cannot be set up.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "api/transport.h"

namespace {

namespace fs = std::filesystem;

bool WriteFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

// A private mount namespace: directly as root, else inside a user namespace
// that maps this user to root.
bool EnterMountNamespace() {
  if (unshare(CLONE_NEWNS) == 0) return true;
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return WriteFile("/proc/self/setgroups", "deny") &&
         WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

int SetUp(const fs::path& layout) {
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::fprintf(stderr, "making / private: %s\n", std::strerror(errno));
    return 2;
  }
  for (const char* dir : {"/etc", "/usr/lib/ssl", "/usr/local/ssl"}) {
    if (!fs::is_directory(dir)) continue;
    if (mount("tmpfs", dir, "tmpfs", 0, "mode=0755") != 0) {
      std::fprintf(stderr, "mounting a tmpfs on %s: %s\n", dir, std::strerror(errno));
      return 2;
    }
  }
  std::error_code ec;
  if (fs::exists(layout / "etc")) {
    fs::copy(layout / "etc", "/etc", fs::copy_options::recursive | fs::copy_options::copy_symlinks,
             ec);
    if (ec) {
      std::fprintf(stderr, "copying the layout: %s\n", ec.message().c_str());
      return 2;
    }
  }
  return 0;
}

std::string Read(const char* path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: trust_probe LAYOUT URL [CA_FILE]\n");
    return 2;
  }
  if (!EnterMountNamespace()) {
    std::printf("mount namespaces are not allowed here (%s)\n", std::strerror(errno));
    return 77;
  }
  if (int rc = SetUp(argv[1]); rc != 0) return rc;

  api::transport::Request req;
  req.method = "GET";
  qv::Result<qv::URL> url = qv::ParseURL(argv[2], qv::URLStrictness::kRequest);
  if (!url.ok()) {
    std::printf("%s\n", url.status().message().c_str());
    return 1;
  }
  req.url = *url;
  std::vector<std::string> headers;
  req.headers = &headers;
  if (argc == 4) req.ca_cert = std::make_shared<api::CertPool>(api::CertPool{Read(argv[3])});
  req.getenv = [](const char*) { return std::optional<std::string>(); };
  api::transport::Outcome out = api::transport::Send(req);
  if (!out.reply.has_value()) {
    std::printf("%s\n", out.error.c_str());
    return 1;
  }
  std::printf("reply %ld\n", out.reply->status);
  return 0;
}
