/*
 * Serves the plugin over a Unix socket in a private temporary directory and turns signals into
 * callbacks. Create fixes the paths, NextListenAddress hands out the address, Listening opens it
 * to a group once the socket exists, and Remove deletes both. Apart from that, a watch thread
 * collects the signals blocked at its construction, and the handshake is written straight to the
 * descriptor before standard output is redirected.
 */
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/group_file.h"
#include "framework/platform.h"

namespace framework::platform {

namespace {

// An empty variable counts as unset, so Create moves on to its next candidate directory.
const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// Lets the given group reach the socket (the host asked for it).
qv::Status ShareWithGroup(const std::string& dir, const std::string& socket, const char* group) {
  gid_t gid;
  char* end = nullptr;
  long n = std::strtol(group, &end, 10);
  // Only a fully numeric string is taken as an id: "1000" is used directly, while "1000a" leaves
  // end at the "a" and is looked up as a name.
  if (end != group && *end == '\0') {
    gid = static_cast<gid_t>(n);
  } else {
    qv::Result<unsigned> found = GroupIDByName(group);
    if (!found.ok()) return found.status();
    gid = static_cast<gid_t>(*found);
  }
  // Each chown comes before its chmod, so the previous group never gets the wider mode. The group
  // needs 0750 to pass through the directory and 0660 to connect; uid -1 leaves the owner
  // unchanged.
  if (chown(dir.c_str(), static_cast<uid_t>(-1), gid) != 0 || chmod(dir.c_str(), 0750) != 0 ||
      chown(socket.c_str(), static_cast<uid_t>(-1), gid) != 0 || chmod(socket.c_str(), 0660) != 0) {
    return qv::Status::Error("sharing the socket with group " + std::string(group) + ": " +
                             std::strerror(errno));
  }
  return qv::Status::OK();
}

}  // namespace

Endpoint::~Endpoint() { Remove(); }

void Endpoint::Remove() {
  // The socket goes first because rmdir only removes an empty directory. Clearing both names makes
  // a second call do nothing.
  if (!socket_.empty()) unlink(socket_.c_str());
  if (!dir_.empty()) rmdir(dir_.c_str());
  socket_.clear();
  dir_.clear();
}

qv::Status Endpoint::Create() {
  const char* base = Env("PLUGIN_UNIX_SOCKET_DIR");
  if (base == nullptr) base = Env("TMPDIR");
  if (base == nullptr) base = "/tmp";
  std::string tmpl = std::string(base) + "/plugin-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {  // mode 0700
    return qv::Status::Error("creating the socket directory in " + std::string(base) + ": " +
                             std::strerror(errno));
  }
  // Recorded before the length check, so the destructor also removes the directory when the path
  // is refused.
  dir_ = tmpl;
  std::string path = dir_ + "/plugin.sock";
  // sockaddr_un holds 108 bytes including the terminator.
  if (path.size() >= 108) {
    return qv::Status::Error("socket path too long for a Unix socket: " + path);
  }
  socket_ = path;
  return qv::Status::OK();
}

qv::Result<std::string> Endpoint::NextListenAddress() {
  // There is a single address to offer: the first call returns it, and a second one means the
  // server failed to listen there.
  if (tries_++ > 0) return qv::Status::Error("cannot listen on " + socket_);
  return "unix:" + socket_;
}

// Runs after the server has bound, since the socket file must exist to change its group. With no
// group set, the directory keeps mode 0700.
qv::Status Endpoint::Listening(int /*selected_port*/) {
  if (const char* group = Env("PLUGIN_UNIX_SOCKET_GROUP")) {
    return ShareWithGroup(dir_, socket_, group);
  }
  return qv::Status::OK();
}

std::string Endpoint::Network() const { return "unix"; }
std::string Endpoint::Address() const { return socket_; }

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

TerminationWatch::TerminationWatch(std::function<void()> stop, std::function<void()> interrupt)
    : stop_(std::move(stop)), interrupt_(std::move(interrupt)) {
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGTERM);
  sigaddset(&watched, SIGINT);
  // Blocked before the thread is created so that it inherits the mask; sigwait needs its signals
  // blocked, or their default action could end the process.
  pthread_sigmask(SIG_BLOCK, &watched, nullptr);
  waiter_ = std::thread([this, watched] {
    for (;;) {
      int sig = 0;
      if (sigwait(&watched, &sig) != 0) continue;
      if (sig == SIGTERM) break;
      if (interrupt_) interrupt_();
    }
    // Reached on the destructor's SIGTERM too, so whatever stop uses must outlive the watch.
    stop_();
  });
}

TerminationWatch::~TerminationWatch() {
  // Wakes the waiter if it still waits, then lets it go: it blocks in sigwait
  // on SIGTERM, so the signal ends its wait, not the thread.
  pthread_kill(waiter_.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
  waiter_.join();
}

qv::Status WriteHandshake(const std::string& line) {
  const char* p = line.data();
  size_t left = line.size();
  qv::Status st = qv::Status::OK();
  while (left > 0) {
    // A pipe may take only part of the line, so the loop goes on from the first unwritten byte.
    ssize_t n = write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      st = qv::Status::Error(std::string("cannot write the handshake to standard output: ") +
                             (n < 0 ? std::strerror(errno) : "nothing written"));
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  std::fflush(stdout);
  // Done after a failed write as well.
  dup2(STDERR_FILENO, STDOUT_FILENO);
  return st;
}

}  // namespace framework::platform
