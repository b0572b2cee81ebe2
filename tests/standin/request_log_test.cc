// The request log: what the client sent, with the headers of interest and never the token.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "standin_fixture.h"

namespace standin {
namespace {

// Checks that requests reach both the control endpoint and the log file. The fixture calls
// Customize before it builds the server, so the log path is in the options by then; the test sends
// three requests, reads them back over HTTP and then from the file, where each line must be one
// JSON object.
class RequestLogTest : public StandinTest {
 protected:
  void Customize(ServerOptions& o) override {
    path_ = ::testing::TempDir() + "standin_log_" + std::to_string(::getpid()) + ".jsonl";
    // A file left by an earlier process with the same id could upset the line count.
    std::remove(path_.c_str());
    o.log_path = path_;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
};

TEST_F(RequestLogTest, RecordsMethodTargetHeadersAndBodyButNotTheToken) {
  httplib::Headers headers = {{"X-Quorvane-App-Name", "Terraform v1.5.7"},
                              {"User-Agent", "terraform-provider-quorvane/0.1.0"},
                              {"X-Quorvane-Account-ID", "3141"},
                              {"Accept", "application/json"},
                              {"X-Other", "dropped"}};
  auto r = client_->Post("/v2/graph", headers, R"({"title":"t"})", "application/json");
  ASSERT_TRUE(r);
  client_->Get("/v2/graph?search=a+b&f_title=t");
  // This client has no token header, so its request is refused with 403, yet it is still logged.
  httplib::Client anonymous("127.0.0.1", server_->port());
  anonymous.Get("/v2/graph");

  auto log = Send("GET", "/__control/requests").body;
  // Three entries, so the control request that fetches the log is not among them.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["target"], "/v2/graph");
  EXPECT_EQ(log[0]["body"], R"({"title":"t"})");
  EXPECT_EQ(log[0]["status"], 200);
  EXPECT_EQ(log[0]["auth"], "ok");
  EXPECT_EQ(log[0]["headers"], (Json{{"Accept", "application/json"},
                                     {"Content-Type", "application/json"},
                                     {"User-Agent", "terraform-provider-quorvane/0.1.0"},
                                     {"X-Quorvane-App-Name", "Terraform v1.5.7"},
                                     {"X-Quorvane-Account-ID", "3141"}}));
  EXPECT_EQ(log[1]["target"], "/v2/graph?search=a+b&f_title=t");
  EXPECT_EQ(log[2]["auth"], "missing");
  EXPECT_EQ(log[2]["status"], 403);

  std::ifstream in(path_);
  std::string line, all;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    all += line;
    // With exceptions off, a broken line parses to a discarded value, which is not an object.
    EXPECT_TRUE(Json::parse(line, nullptr, false).is_object()) << line;
  }
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(all.find(kToken), std::string::npos);
}

}  // namespace
}  // namespace standin
