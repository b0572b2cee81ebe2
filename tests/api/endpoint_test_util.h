// Test helpers for the endpoint operations of every object kind: a stand-in
// service on 127.0.0.1 that answers each request with one settable reply and
// keeps the requests it saw, and a client pointed at it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/main.h"
#include "main_test_util.h"

namespace api::testing {

class FakeService {
 public:
  FakeService()
      : server_([this](const httplib::Request&, httplib::Response& res) {
          std::lock_guard<std::mutex> lock(mu_);
          res.status = status_;
          res.set_content(body_, "application/json");
        }) {}

  // The reply to every following request.
  void Reply(int status, std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    status_ = status;
    body_ = std::move(body);
  }

  // A client of this service (backoff off: a 4xx is answered at once).
  std::shared_ptr<API> Client(bool debug = false) {
    Config cfg;
    cfg.URL = server_.URL() + "/v2";
    cfg.TokenKey = "token";
    cfg.Log = log_;
    cfg.Debug = debug;
    auto made = New(&cfg);
    EXPECT_TRUE(made.ok()) << made.status().message();
    std::shared_ptr<API> client = *made;
    client->SetClockForTesting(clock_.AsClock());
    return client;
  }

  std::vector<SeenRequest> seen() { return server_.seen(); }
  // "METHOD target" of every request, in order, the base path "/v2" taken off.
  std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (const SeenRequest& r : server_.seen()) {
      std::string target = r.target.rfind("/v2", 0) == 0 ? r.target.substr(3) : r.target;
      out.push_back(r.method + " " + target);
    }
    return out;
  }
  std::shared_ptr<CaptureLogger> log() { return log_; }
  // The endpoint operations' own debug lines ("..., received JSON: ...",
  // "..., sending JSON: ..."), without the request layer's lines.
  std::vector<std::string> debug_lines() {
    std::vector<std::string> out;
    for (const std::string& l : log_->lines()) {
      if (l.find(" JSON: ") != std::string::npos) out.push_back(l);
    }
    return out;
  }

 private:
  std::mutex mu_;
  int status_ = 200;
  std::string body_ = "{}";
  std::shared_ptr<CaptureLogger> log_ = std::make_shared<CaptureLogger>();
  RecordingClock clock_;
  ScriptedServer server_;
};

}  // namespace api::testing
