// standin::Server: an in-memory stand-in for the Quorvane REST API on loopback.
//
// Serves the object kinds under "/v2" (POST on "/v2/<kind>" creates, GET lists and searches,
// GET/PUT/DELETE on "/v2/<kind>/<id>" work on one record), checks the token in the header
// "X-Quorvane-Auth-Token" on every request, and offers control paths outside "/v2" (same
// token) for tests:
//   GET    /__control/objects[?seeded=1][&kind=K]  records at the service (seeded ones only
//                                                   when asked), a JSON list
//   POST   /__control/reset      back to the seed; scripted faults and the request log cleared
//   POST   /__control/seed       load the body as a new seed (replaces every record)
//   GET    /__control/faults     the faults and pauses in force, with the uses left
//   POST   /__control/faults     add the faults and pauses of the body (scenario format)
//   DELETE /__control/faults     drop every fault and pause
//   GET    /__control/requests   the request log, a JSON list
//   DELETE /__control/requests   empty the in-memory request log
//
// Start binds and serves on a thread of its own; Stop ends it, waking requests that wait in a
// scripted latency or pause. Thread-safe: the store, the faults and the log lock themselves.
// Start refuses a host outside loopback unless allowed, an empty token, and a TLS certificate or
// key that does not load. To close a
// connection without a reply the server ignores SIGPIPE for the whole process.
#ifndef QV_TOOLS_STANDIN_SERVER_H_
#define QV_TOOLS_STANDIN_SERVER_H_

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/status.h"
#include "faults.h"
#include "json.h"
#include "request_log.h"
#include "store.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace standin {

// The seed shipped in tools/standin/seed.json, built into the program.
Json DefaultSeed();

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  std::string token;
  bool allow_non_loopback = false;
  Json seed = DefaultSeed();  // null: start empty
  std::string log_path;       // JSON lines; no file when empty
  Json scenario;              // faults in force from the start; null for none
  StoreOptions store;
  int threads = 16;  // requests served at once
  // PEM files of a certificate and its key: serve https (BaseUrl says so) instead of http.
  std::string tls_cert;
  std::string tls_key;
};

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts serving; returns the port. Fails on a refused host, an empty token, a bad
  // seed or scenario, a log file that cannot be opened, or a port that cannot be bound.
  qv::Result<int> Start();
  // Ends serving and waits for the serving thread; safe to call twice.
  void Stop();

  int port() const { return port_; }
  // "http://HOST:PORT/v2" ("https://" with TLS).
  std::string BaseUrl() const;

  Store& store() { return store_; }
  FaultBook& faults() { return faults_; }
  RequestLog& request_log() { return log_; }

 private:
  void Handle(const httplib::Request& req, httplib::Response& res);
  Outcome Dispatch(const std::string& method, const std::string& path, const httplib::Request& req);
  Outcome Control(const std::string& method, const std::string& path, const httplib::Request& req);
  bool TokenMatches(const std::string& given) const;
  void SleepMs(int ms);

  ServerOptions options_;
  Store store_;
  FaultBook faults_;
  RequestLog log_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  int port_ = 0;
  std::mutex stop_mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  bool started_ = false;
};

}  // namespace standin

#endif  // QV_TOOLS_STANDIN_SERVER_H_
