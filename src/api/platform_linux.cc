/*
 * Supplies the Linux side of socket waiting and keep-alive, and collects the CA certificates the
 * system trusts. The roots come from PEM text, read first from one bundle file and then from the
 * certificate folders, with each block decoded to DER. One set of DER bytes already seen runs
 * through both passes, so a certificate found in both is kept once. SSL_CERT_FILE and SSL_CERT_DIR
 * replace the built-in paths, and the result also carries texts saying where it looked and how to
 * supply certificates.
 */
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "api/platform.h"
#include "api/trust_store.h"
#include "base/base64.h"

namespace api {

namespace platform {

int WaitSockets(std::vector<SocketWait>& sockets, std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  // Every socket gets an entry, even one that wants nothing, so index i means the same socket in
  // both lists. poll reports POLLERR and POLLHUP whatever was asked for, so such a socket can
  // still come back readable.
  for (const SocketWait& s : sockets) {
    short events = 0;
    if (s.want_read) events |= POLLIN;
    if (s.want_write) events |= POLLOUT;
    fds.push_back(pollfd{s.socket, events, 0});
  }
  int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
  // On a timeout (0) or an error (-1) the loop does not run and the caller's flags keep their
  // earlier values. An error or hang-up counts as readable, so that the next read meets it.
  for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
    sockets[i].readable = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    sockets[i].writable = (fds[i].revents & POLLOUT) != 0;
  }
  return ready;
}

// The same number serves as idle time and probe interval: with 30, the first probe goes out after
// 30 idle seconds and unanswered ones repeat every 30.
void SetKeepAlive(NativeSocket socket, int seconds) {
  int on = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
}

}  // namespace platform

namespace transport {

namespace {

namespace fs = std::filesystem;

// The bundle files and directories Go's crypto/x509 searches on Linux.
constexpr const char* kCertFiles[] = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Gentoo, Arch
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL 6
    "/etc/ssl/ca-bundle.pem",                             // openSUSE
    "/etc/pki/tls/cacert.pem",                            // OpenELEC
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // CentOS, RHEL 7
    "/etc/ssl/cert.pem",                                  // Alpine
};
constexpr const char* kCertDirectories[] = {"/etc/ssl/certs", "/etc/pki/tls/certs"};

std::optional<std::string> ReadFile(const fs::path& path) {
  std::error_code ec;
  // Opening a directory as a stream can succeed on Linux, so directories are turned away first. A
  // missing path gives false here and fails at the open below.
  if (fs::is_directory(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Every parsable "CERTIFICATE" block of a PEM text; other blocks and broken
// ones are passed over. Each distinct certificate (by its DER bytes, in seen)
// once: a bundle and the files of a folder mostly hold the same ones.
void AppendPEM(std::string_view text, std::set<std::string>* seen, std::vector<std::string>* out) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  for (size_t at = text.find(kBegin); at != std::string_view::npos; at = text.find(kBegin, at)) {
    size_t end = text.find(kEnd, at);
    if (end == std::string_view::npos) return;
    std::string body;
    for (char c : text.substr(at + kBegin.size(), end - at - kBegin.size())) {
      if (c != '\n' && c != '\r' && c != ' ' && c != '\t') body.push_back(c);
    }
    // Moves past the block before the checks, since continue goes straight to the next find, which
    // would otherwise meet the same BEGIN line again.
    at = end + kEnd.size();
    qv::Result<std::string> der = qv::Base64Decode(body);
    if (!der.ok() || der->empty() || !seen->insert(*der).second) continue;
    out->push_back(std::move(*der));
  }
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t colon = list.find(':', start);
    // Without a further colon the length is npos - start, which substr cuts to the rest of the
    // text. "/a:/b" gives "/a" and "/b"; an empty list gives one empty part.
    parts.push_back(list.substr(start, colon - start));
    if (colon == std::string::npos) return parts;
    start = colon + 1;
  }
}

// A link whose target names no directory points into its own directory (the
// hash names of OpenSSL's c_rehash): its file is read under its own name.
bool IsSameDirectoryLink(const fs::directory_entry& entry) {
  std::error_code ec;
  if (!entry.is_symlink(ec)) return false;
  fs::path target = fs::read_symlink(entry.path(), ec);
  return !ec && target.string().find('/') == std::string::npos;
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

}  // namespace

SystemRoots LoadSystemRoots() {
  SystemRoots roots;
  std::vector<std::string> files(std::begin(kCertFiles), std::end(kCertFiles));
  const char* file_env = std::getenv("SSL_CERT_FILE");
  bool file_named = file_env != nullptr && *file_env != '\0';
  if (file_named) files = {file_env};
  std::set<std::string> seen;
  std::vector<std::string> tried;
  for (const std::string& file : files) {
    tried.push_back(file);
    if (std::optional<std::string> text = ReadFile(file)) {
      AppendPEM(*text, &seen, &roots.certs);
      // The first readable bundle ends the search, even if it added no certificate; tried then
      // holds just the paths up to it. The folders below are scanned in either case.
      break;
    }
  }
  std::vector<std::string> dirs(std::begin(kCertDirectories), std::end(kCertDirectories));
  const char* dir_env = std::getenv("SSL_CERT_DIR");
  bool dirs_named = dir_env != nullptr && *dir_env != '\0';
  if (dirs_named) dirs = Split(dir_env);
  for (const std::string& dir : dirs) {
    std::error_code ec;
    // A folder that is missing or cannot be listed sets ec and is passed over without failing the
    // load.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (IsSameDirectoryLink(*it)) continue;
      if (std::optional<std::string> text = ReadFile(it->path())) {
        AppendPEM(*text, &seen, &roots.certs);
      }
    }
  }
  roots.searched = (tried.size() == 1 ? "the file " : "the files ") + Listed(tried) +
                   (file_named ? " (SSL_CERT_FILE)" : "") +
                   (dirs.size() == 1 ? ", nor in the folder " : ", nor in the folders ") +
                   Listed(dirs) + (dirs_named ? " (SSL_CERT_DIR)" : "");
  roots.remedy =
      "install the system's CA certificates (on Debian and Ubuntu the package "
      "ca-certificates), or set SSL_CERT_FILE to a file of trusted CA certificates (PEM) or "
      "SSL_CERT_DIR to folders holding them, separated by ':'";
  return roots;
}

}  // namespace transport

}  // namespace api
