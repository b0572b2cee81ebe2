// A stand-in started in-process for one test, with an HTTP client that carries the token.
#ifndef QV_TESTS_STANDIN_STANDIN_FIXTURE_H_
#define QV_TESTS_STANDIN_STANDIN_FIXTURE_H_

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>

#include "standin/server.h"

namespace standin {

inline constexpr char kToken[] = "test-token-1f2e";

class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override { StartWith(ServerOptions{}); }

  void StartWith(ServerOptions options) {
    server_.reset();
    options.token = kToken;
    options.store.now = [this] { return clock_.load(); };
    Customize(options);
    server_ = std::make_unique<Server>(std::move(options));
    auto port = server_->Start();
    ASSERT_TRUE(port.ok()) << port.status().message();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", *port);
    client_->set_default_headers({{"X-Quorvane-Auth-Token", kToken}});
    client_->set_url_encode(false);  // targets go out as written, as the provider sends them
  }
  virtual void Customize(ServerOptions&) {}

  // Sends one request; the body is parsed when it is JSON. A transport failure gives status 0.
  struct Reply {
    int status = 0;
    Json body;
    std::string text;
  };
  Reply Send(const std::string& method, const std::string& path, const std::string& body = "") {
    httplib::Result r = method == "GET"      ? client_->Get(path.c_str())
                        : method == "DELETE" ? client_->Delete(path.c_str())
                        : method == "POST"   ? client_->Post(path.c_str(), body, "application/json")
                                             : client_->Put(path.c_str(), body, "application/json");
    Reply reply;
    if (!r) return reply;
    reply.status = r->status;
    reply.text = r->body;
    reply.body = Json::parse(r->body, nullptr, false);
    return reply;
  }
  Reply Send(const std::string& method, const std::string& path, const Json& body) {
    return Send(method, path, body.dump());
  }

  std::atomic<uint64_t> clock_{1700000000};
  std::unique_ptr<Server> server_;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace standin

#endif  // QV_TESTS_STANDIN_STANDIN_FIXTURE_H_
