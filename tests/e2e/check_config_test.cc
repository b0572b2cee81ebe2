// quorvane_check configurations that used to reach the service wrong: refused at
// plan time, or planned and sent as configured. Through the provider binary and
// tfdriver against the stand-in service.
#include <gtest/gtest.h>

#include <string>

#include "check_e2e.h"

namespace quorvane_e2e {
namespace {

json check(json extra) {
  json c = {{"name", "c"},
            {"collector", json::array({{{"id", "/broker/1"}}})},
            {"metric", json::array({{{"name", "m"}, {"type", "numeric"}}})}};
  c.update(extra);
  return configOf({{"quorvane_check", {{"c", c}}}});
}

json http(const std::string& url) { return json::array({{{"url", url}}}); }

json onlyBody(const json& reqs) {
  if (reqs.size() != 1) return json();
  return json::parse(reqs[0].value("body", "null"));
}

class CheckConfigE2E : public CheckE2E {};

TEST_F(CheckConfigE2E, TypeBlocksAndTypeRefusedBeforeAnythingIsSent) {
  struct {
    json extra;
    const char* message;
  } cases[] = {
      {json::object(), "one of the check-type blocks (vorn, cloudwatch,"},
      {{{"http", http("https://a.example.invalid/x")},
        {"tcp", json::array({{{"host", "a.example.invalid"}, {"port", 443}}})}},
       "but http, tcp are set"},
      {{{"type", "icmp_ping"}, {"icmp_ping", json::array({{{"count", 3}}})}},
       "makes a check of type \"ping_icmp\""},
  };
  for (const auto& c : cases) {
    EXPECT_NE(run("apply", check(c.extra)), 0) << c.message;
    EXPECT_NE(output().find(c.message), std::string::npos) << output();
  }
  EXPECT_TRUE(requests("POST").empty());
  EXPECT_TRUE(bundles().empty());
}

// Without a configured target, a change of the URL's host is planned as a
// change of the target and sent; the old host is never probed again.
TEST_F(CheckConfigE2E, TargetFollowsTheURL) {
  ASSERT_EQ(run("apply", check({{"http", http("https://a.example.invalid/x")}})), 0) << output();
  EXPECT_EQ(bundles()[0]["target"], "a.example.invalid");
  json moved = check({{"http", http("https://b.example.invalid/x")}});
  EXPECT_EQ(run("plan", moved), 2) << output();
  EXPECT_NE(output().find("target"), std::string::npos) << output();
  clearRequests();
  ASSERT_EQ(run("apply", moved), 0) << output() << providerLog();
  EXPECT_EQ(onlyBody(requests("PUT"))["target"], "b.example.invalid");
  EXPECT_EQ(stateOf("quorvane_check.c")["target"], "b.example.invalid");
  EXPECT_EQ(run("plan", moved), 0) << output();
}

TEST_F(CheckConfigE2E, FractionalTimeoutChangeIsSent) {
  json http_ = http("https://a.example.invalid/x");
  ASSERT_EQ(run("apply", check({{"http", http_}, {"timeout", "2.5s"}})), 0) << output();
  EXPECT_EQ(stateOf("quorvane_check.c")["timeout"], "2.5s");
  json changed = check({{"http", http_}, {"timeout", "2900ms"}});
  EXPECT_EQ(run("plan", changed), 2) << output();
  clearRequests();
  ASSERT_EQ(run("apply", changed), 0) << output();
  EXPECT_FLOAT_EQ(onlyBody(requests("PUT"))["timeout"].get<float>(), 2.9f);
  EXPECT_EQ(stateOf("quorvane_check.c")["timeout"], "2900ms");  // as written: the same seconds
  EXPECT_EQ(run("plan", changed), 0) << output();
}

// A bundle of a type the provider does not manage fails the refresh with the
// reason, and the state keeps the object (so it is not lost from Terraform).
TEST_F(CheckConfigE2E, UnsupportedServiceTypeFailsTheReadAndKeepsTheState) {
  json cfg = check({{"http", http("https://a.example.invalid/x")}});
  ASSERT_EQ(run("apply", cfg), 0) << output();
  json b = bundles()[0];
  std::string cid = b["_cid"];
  b["type"] = "";
  ASSERT_EQ(
      server()
          .store()
          .Replace("check_bundle", cid.substr(cid.rfind('/') + 1), standin::Json::parse(b.dump()))
          .status,
      200);
  EXPECT_EQ(run("plan", cfg), 1) << output();
  EXPECT_NE(output().find("check type \"\" not supported"), std::string::npos) << output();
  EXPECT_NE(output().find("terraform destroy -refresh=false"), std::string::npos) << output();
  EXPECT_EQ(stateOf("quorvane_check.c")["id"], cid);
}

}  // namespace
}  // namespace quorvane_e2e
