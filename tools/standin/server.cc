#include "server.h"

#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "listen_address.h"

namespace standin {
namespace {

constexpr char kTokenHeader[] = "X-Quorvane-Auth-Token";

QueryParams ParamsOf(const httplib::Request& req) {
  QueryParams params;
  for (const auto& [name, value] : req.params) params.emplace_back(name, value);
  return params;
}

std::string Param(const httplib::Request& req, const char* name) {
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

// The error is written only on failure; an empty body fails too, since it is no JSON document.
bool ParseBody(const std::string& body, Json& out, Outcome& error) {
  out = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (out.is_discarded()) {
    error = ErrorOutcome(400, "the request body is not valid JSON");
    return false;
  }
  return true;
}

// Gives the port in host byte order; other families, such as Unix sockets, give -1, which no real
// port equals.
int PortOf(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  }
  return -1;
}

// The library hands a handler no socket, so the connection of this request is found by its two
// port numbers and shut down; the client then sees the connection end without a reply.
void CloseConnectionOf(const httplib::Request& req) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (dirent* ent = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(ent->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, and the descriptor that opendir itself holds.
    if (end == ent->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    // Files and pipes fail getsockname and the listening socket fails getpeername, so only
    // connected sockets reach the port comparison.
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
        getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) {
      continue;
    }
    if (PortOf(local) == req.local_port && PortOf(peer) == req.remote_port) {
      // Shut down but not closed: the library still owns the descriptor and closes it itself, and
      // a second close could hit a number already reused by another thread.
      shutdown(static_cast<int>(fd), SHUT_RDWR);
      break;
    }
  }
  closedir(dir);
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") of Unix seconds.
std::string HttpDate(uint64_t secs) {
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

void Respond(httplib::Response& res, const Outcome& outcome) {
  res.status = outcome.status;
  // A null body, as the 204 outcomes carry, leaves the reply without content or content type.
  if (!outcome.body.is_null()) res.set_content(Dump(outcome.body), "application/json");
}

// The reply to a served request as the fault changes it.
void RespondChanged(httplib::Response& res, const Outcome& served, const AfterServing& change) {
  for (const auto& [name, value] : change.headers) res.set_header(name.c_str(), value);
  if (change.status != 0) {
    res.status = change.status;
    res.set_content(change.body, "application/json");
    return;
  }
  res.status = served.status;
  std::string body = served.body.is_null() ? std::string() : Dump(served.body);
  if (!change.replace.empty()) {
    for (size_t at = body.find(change.replace); at != std::string::npos;
         at = body.find(change.replace, at + change.with_bytes.size())) {
      body.replace(at, change.replace.size(), change.with_bytes);
    }
  }
  if (change.truncate && *change.truncate < body.size()) body.resize(*change.truncate);
  if (change.pad == 0) {
    res.set_content(body, "application/json");
    return;
  }
  // The padding is written as it is produced, so a huge reply costs the stand-in no memory.
  const size_t total = body.size() + change.pad;
  res.set_content_provider(
      total, "application/json",
      [body = std::move(body)](size_t offset, size_t length, httplib::DataSink& sink) {
        static const std::string blanks(64 * 1024, ' ');
        while (length > 0) {
          size_t n = 0;
          if (offset < body.size()) {
            n = std::min(length, body.size() - offset);
            if (!sink.write(body.data() + offset, n)) return false;
          } else {
            n = std::min(length, blanks.size());
            if (!sink.write(blanks.data(), n)) return false;
          }
          offset += n;
          length -= n;
        }
        return true;
      });
}

}  // namespace

Server::Server(ServerOptions options)
    : options_(std::move(options)),
      store_(options_.store),
      http_(options_.tls_cert.empty() ? std::make_unique<httplib::Server>()
                                      : std::make_unique<httplib::SSLServer>(
                                            options_.tls_cert.c_str(), options_.tls_key.c_str())) {}

Server::~Server() { Stop(); }

std::string Server::BaseUrl() const {
  return (options_.tls_cert.empty() ? "http://" : "https://") + UrlHost(options_.host) + ":" +
         std::to_string(port_) + "/v2";
}

qv::Result<int> Server::Start() {
  if (started_ || stopping_) return qv::Status::Error("a stand-in server starts only once");
  if (options_.token.empty()) return qv::Status::Error("a token is required");
  if (!http_->is_valid()) {
    return qv::Status::Error("cannot serve TLS with the certificate " + options_.tls_cert +
                             " and the key " + options_.tls_key);
  }
  if (!options_.allow_non_loopback && !IsLoopbackHost(options_.host)) {
    return qv::Status::Error("refusing to listen on \"" + options_.host +
                             "\": not a loopback address (127.0.0.0/8, ::1, localhost)");
  }
  QV_RETURN_IF_ERROR(store_.LoadSeed(options_.seed));
  if (!options_.scenario.is_null()) QV_RETURN_IF_ERROR(faults_.Add(options_.scenario));
  if (!options_.log_path.empty()) QV_RETURN_IF_ERROR(log_.Open(options_.log_path));

  std::signal(SIGPIPE, SIG_IGN);
  const int threads = options_.threads > 0 ? options_.threads : 1;
  http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  http_->Get(".*", handler);
  http_->Post(".*", handler);
  http_->Put(".*", handler);
  http_->Delete(".*", handler);
  http_->Patch(".*", handler);

  // The library listens with a backlog of five: a client opening ten connections
  // at once (Terraform's parallelism) would see some dropped and retried only a
  // second later, so the socket listens again with the system's limit.
  int listen_fd = -1;
  http_->set_socket_options([&listen_fd](socket_t sock) {
    httplib::default_socket_options(sock);
    // Accepted connections inherit it: a reply's head and body, written apart, go out at once
    // instead of waiting for the client's delayed ACK.
    int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    listen_fd = sock;
  });
  if (options_.port == 0) {
    port_ = http_->bind_to_any_port(options_.host);
  } else {
    port_ = http_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
  }
  if (port_ <= 0) {
    port_ = 0;
    return qv::Status::Error("cannot listen on " + UrlHost(options_.host) + ":" +
                             std::to_string(options_.port));
  }
  if (listen_fd >= 0) ::listen(listen_fd, SOMAXCONN);
  http_->set_socket_options(httplib::default_socket_options);
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  started_ = true;
  // Stop only reaches a server that has begun accepting, so wait for that here.
  for (int i = 0; i < 5000 && !http_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port_;
}

// Requests asleep in SleepMs are woken first, because the serving thread ends only after its
// workers do and the join would otherwise last as long as their pauses. A second call finds
// started_ false and returns.
void Server::Stop() {
  if (!started_) return;
  {
    // Set under the lock so that a request between testing the flag and going to sleep cannot miss
    // the wake-up.
    std::lock_guard<std::mutex> lock(stop_mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  http_->stop();
  if (thread_.joinable()) thread_.join();
  started_ = false;
}

// Ends early once stopping_ is set; the wait releases stop_mu_, so many requests can sleep at
// once.
void Server::SleepMs(int ms) {
  if (ms <= 0) return;
  std::unique_lock<std::mutex> lock(stop_mu_);
  stop_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

bool Server::TokenMatches(const std::string& given) const {
  const std::string& want = options_.token;
  if (want.empty()) return false;
  // Compare every byte so the time taken does not tell how much of a guess was right.
  unsigned char diff = given.size() == want.size() ? 0 : 1;
  for (size_t i = 0; i < given.size(); ++i) {
    // The index wraps to stay in range, and the length term decides that case: with "abc" wanted,
    // "abcabc" agrees byte for byte, yet diff began at 1.
    diff |= static_cast<unsigned char>(given[i] ^ want[i % want.size()]);
  }
  return diff == 0;
}

void Server::Handle(const httplib::Request& req, httplib::Response& res) {
  const bool control = req.path.rfind("/__control/", 0) == 0;
  // The service's own clock, the one its time members are written by, read as the reply is
  // made (after a scripted latency), as a real server's is.
  bool dated = false;
  auto date = [&] {
    if (dated) return;
    dated = true;
    res.set_header("Date",
                   HttpDate(options_.store.now ? options_.store.now()
                                               : static_cast<uint64_t>(std::time(nullptr))));
  };
  Json entry = Json::object();
  entry["method"] = req.method;
  entry["target"] = req.target;
  entry["headers"] = Json::object();
  for (const auto& name : RequestLog::HeadersOfInterest()) {
    if (req.has_header(name.c_str())) entry["headers"][name] = req.get_header_value(name.c_str());
  }
  entry["body"] = req.body;

  Outcome outcome;
  if (!req.has_header(kTokenHeader)) {
    entry["auth"] = "missing";
    outcome = ErrorOutcome(403, "the request carries no X-Quorvane-Auth-Token header");
  } else if (!TokenMatches(req.get_header_value(kTokenHeader))) {
    entry["auth"] = "wrong";
    outcome = ErrorOutcome(403, "the token given in X-Quorvane-Auth-Token is not valid");
  } else if (control) {
    date();
    Respond(res, Control(req.method, req.path, req));
    return;  // control traffic stays out of the request log
  } else if (req.path != "/v2" && req.path.rfind("/v2/", 0) != 0) {
    entry["auth"] = "ok";
    outcome = ErrorOutcome(404, "the API lives under /v2");
  } else {
    entry["auth"] = "ok";
    const std::string path = req.path.substr(3);
    std::optional<FaultAction> fault = faults_.Next(req.method, path);
    if (fault) SleepMs(fault->latency_ms);
    date();
    if (fault && (fault->close || fault->close_after_serving)) {
      if (fault->close_after_serving) entry["served"] = Dispatch(req.method, path, req).status;
      // Logged before the connection ends, so the log keeps the order the client saw.
      entry["status"] = 0;
      log_.Append(std::move(entry));
      CloseConnectionOf(req);
      return;
    } else if (fault && fault->status != 0) {
      outcome.status = fault->status;
      for (const auto& [name, value] : fault->headers) res.set_header(name.c_str(), value);
      res.status = fault->status;
      res.set_content(fault->echo ? ErrorBody(fault->status, req.body).dump() : fault->body,
                      "application/json");
      entry["status"] = fault->status;
      log_.Append(std::move(entry));
      return;
    } else if (fault && fault->after_serving) {
      const Outcome served = Dispatch(req.method, path, req);
      entry["served"] = served.status;
      RespondChanged(res, served, *fault->after_serving);
      entry["status"] = res.status;
      log_.Append(std::move(entry));
      return;
    } else {
      outcome = Dispatch(req.method, path, req);
    }
  }
  date();
  entry["status"] = outcome.status;
  log_.Append(std::move(entry));
  Respond(res, outcome);
}

Outcome Server::Dispatch(const std::string& method, const std::string& path,
                         const httplib::Request& req) {
  // path: "/<kind>" or "/<kind>/<id>".
  if (path.size() < 2 || path[0] != '/') return ErrorOutcome(404, "no object kind given");
  // "/check/7" gives kind "check" and id "7"; "/check" and "/check/" both give an empty id and
  // mean the whole collection. A further slash stays part of the id.
  const size_t slash = path.find('/', 1);
  const std::string kind =
      path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const std::string id = slash == std::string::npos ? std::string() : path.substr(slash + 1);
  if (!IsKind(kind)) return ErrorOutcome(404, "unknown object kind \"" + kind + "\"");

  Json body;
  Outcome bad;
  if (id.empty()) {
    if (method == "GET") return store_.List(kind, ParamsOf(req));
    if (method == "POST") {
      if (!ParseBody(req.body, body, bad)) return bad;
      return store_.Create(kind, std::move(body));
    }
    return ErrorOutcome(405, method + " is not offered on /" + kind);
  }
  if (method == "GET") return store_.Get(kind, id, ParamsOf(req));
  if (method == "DELETE") return store_.Delete(kind, id);
  if (method == "PUT") {
    if (!ParseBody(req.body, body, bad)) return bad;
    // The pause is taken after the read, so a test that sees it used up knows the read is done.
    const std::string cid = store_.ResolveCid(kind, id);
    // The pause is looked up by the resolved CID, so "current" and the record's own id lead to the
    // same one. Replace runs the lambda before it returns, so cid outlives the reference to it.
    return store_.Replace(kind, id, std::move(body),
                          [this, &cid] { SleepMs(faults_.NextPause("PUT", cid)); });
  }
  return ErrorOutcome(405, method + " is not offered on a CID");
}

// Ends in 404 both for an unknown name and for a method that a known name does not offer, unlike
// Dispatch, which answers the latter with 405.
Outcome Server::Control(const std::string& method, const std::string& path,
                        const httplib::Request& req) {
  const std::string what = path.substr(std::string("/__control/").size());
  Json body;
  Outcome bad;
  if (what == "objects" && method == "GET") {
    return Outcome{200, store_.Objects(Param(req, "seeded") == "1", Param(req, "kind"))};
  }
  if (what == "reset" && method == "POST") {
    store_.Reset();
    faults_.Clear();
    log_.Clear();
    return Outcome{204, nullptr};
  }
  if (what == "seed" && method == "POST") {
    if (!ParseBody(req.body, body, bad)) return bad;
    // A rejected seed leaves the present records as they were; an accepted one replaces them but
    // keeps the faults and the request log.
    qv::Status s = store_.LoadSeed(body);
    if (!s.ok()) return ErrorOutcome(400, s.message());
    return Outcome{204, nullptr};
  }
  if (what == "faults") {
    if (method == "GET") return Outcome{200, faults_.ToJson()};
    if (method == "DELETE") {
      faults_.Clear();
      return Outcome{204, nullptr};
    }
    if (method == "POST") {
      if (!ParseBody(req.body, body, bad)) return bad;
      qv::Status s = faults_.Add(body);
      if (!s.ok()) return ErrorOutcome(400, s.message());
      return Outcome{200, faults_.ToJson()};
    }
  }
  if (what == "requests") {
    if (method == "GET") return Outcome{200, log_.Entries()};
    if (method == "DELETE") {
      log_.Clear();
      return Outcome{204, nullptr};
    }
  }
  return ErrorOutcome(404, "unknown control path " + path);
}

}  // namespace standin
