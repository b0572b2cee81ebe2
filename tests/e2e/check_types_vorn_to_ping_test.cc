// The vorn, cloudwatch, consul, dns, external, httptrap and icmp_ping check
// types end to end: create, a plan without changes, an update, an import and
// again a plan without changes, each through the provider binary against the
// stand-in service.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "check_e2e.h"

namespace quorvane_e2e {
namespace {

// Takes a set of check types through create, update and import, and compares what the service
// holds afterwards with the values expected. A row gives the block before and after the update
// plus the configuration keys to look for at each stage. checkWith turns a block into a full
// configuration, and the test applies, plans and imports it in a fixed order, since the update and
// the import both need the object created first. Unlike a look at request bodies, the comparison
// reads the stored bundle, and the request log serves to tell an update from a replacement.
struct typeCase {
  std::string block;
  std::string serviceType;
  json block_config;  // the one element of the block
  json updated;       // the element after the update
  // Configuration keys the service must hold after create and after the update.
  json wantConfig;
  // Compared key by key, so a row may list just what the update affects; keys left out here are
  // not checked.
  json wantUpdatedConfig;
};

// Names the case in test listings (instead of the struct's raw bytes).
void PrintTo(const typeCase& tc, std::ostream* os) { *os << tc.block; }

// Builds the configuration of a single check, named c, around one block element. The same function
// serves the create and the update, so the two differ in that element alone.
json checkWith(const typeCase& tc, const json& element) {
  json c = {
      {"name", tc.block + " e2e"},
      {"collector", json::array({{{"id", "/broker/1"}}})},
      {"metric", json::array({{{"name", "m"}, {"type", "numeric"}}})},
  };
  // The vorn check is configured without a target, which lets the test see the one the provider
  // fills in.
  if (tc.block != "vorn") c["target"] = "target.example.invalid";
  c[tc.block] = json::array({element});
  return configOf({{"quorvane_check", {{"c", c}}}});
}

// The expected values show how the provider rewrites its input: the interval 1500ms is stored as
// 1500, the two cloudwatch metrics come out sorted and joined by a comma, and consul's http_addr,
// service and dc are folded into one URL with the port taken from it. Settings dropped or unset
// are expected as empty strings, such as arg2 before the external update and check_name_blacklist
// after the consul one.
std::vector<typeCase> cases() {
  return {
      {"vorn",
       "vorn",
       {{"query", "find('cpu') | stats"}},
       {{"query", "find('mem')"}},
       {{"query", "find('cpu') | stats"}},
       {{"query", "find('mem')"}}},
      {"cloudwatch",
       "cloudwatch",
       {{"api_key", "AKIDEXAMPLE"},
        {"api_secret", "secret"},
        {"dimmensions", {{"InstanceId", "i-1"}}},
        {"metric", json::array({"NetworkIn", "CPUUtilization"})},
        {"namespace", "AWS/EC2"},
        {"url", "https://monitoring.us-east-1.amazonaws.com"}},
       // Only a dimension value changes: the change must be planned and applied.
       {{"api_key", "AKIDEXAMPLE"},
        {"api_secret", "secret"},
        {"dimmensions", {{"InstanceId", "i-2"}}},
        {"metric", json::array({"NetworkIn", "CPUUtilization"})},
        {"namespace", "AWS/EC2"},
        {"url", "https://monitoring.us-east-1.amazonaws.com"}},
       {{"dim_InstanceId", "i-1"},
        {"cloudwatch_metrics", "CPUUtilization,NetworkIn"},
        {"granularity", "1"}},
       {{"dim_InstanceId", "i-2"}}},
      {"consul",
       "consul",
       {{"http_addr", "http://consul.example.invalid:8500"},
        {"service", "web"},
        {"check_blacklist", json::array({"noisy"})}},
       {{"http_addr", "http://consul.example.invalid:8500"},
        {"service", "web"},
        {"dc", "dc1"},
        {"acl_token", "tok-1"}},
       {{"url", "http://consul.example.invalid:8500/v1/health/service/web?stale="},
        {"port", "8500"},
        {"check_name_blacklist", "noisy"}},
       {{"url", "http://consul.example.invalid:8500/v1/health/service/web?dc=dc1&stale="},
        {"header_X-Consul-Token", "tok-1"},
        {"check_name_blacklist", ""}}},
      {"dns",
       "dns",
       {{"query", "example.com"}},
       {{"query", "example.com"}, {"rtype", "MX"}},
       {{"query", "example.com"}, {"rtype", "A"}, {"ctype", "IN"}, {"nameserver", "%[target]"}},
       {{"rtype", "MX"}}},
      {"external",
       "external",
       {{"command", "/usr/bin/check"}, {"output_extract", "JSON"}, {"arg1", "-v"}},
       {{"command", "/usr/bin/check"}, {"output_extract", "JSON"}, {"arg1", "-v"}, {"arg2", "-q"}},
       {{"command", "/usr/bin/check"}, {"arg1", "-v"}, {"arg2", ""}, {"arg10", ""}},
       {{"arg2", "-q"}}},
      {"httptrap",
       "httptrap",
       {{"async_metrics", true}, {"secret", "abc_1"}},
       {{"async_metrics", false}, {"secret", "abc_1"}},
       {{"asynch_metrics", "true"}, {"secret", "abc_1"}},
       {{"secret", "abc_1"}}},
      {"icmp_ping",
       "ping_icmp",
       {{"count", 3}, {"interval", "1500ms"}, {"availability", 90}},
       {{"count", 4}, {"interval", "1500ms"}, {"availability", 90}},
       {{"count", "3"}, {"interval", "1500"}, {"avail_needed", "90"}},
       {{"count", "4"}}},
  };
}

class CheckTypesE2E : public CheckE2E, public ::testing::WithParamInterface<typeCase> {};

TEST_P(CheckTypesE2E, CreatePlanUpdateImport) {
  const typeCase& tc = GetParam();
  json created = checkWith(tc, tc.block_config);
  ASSERT_EQ(run("apply", created), 0) << output() << providerLog();
  // Exactly one bundle is required before index 0 is read, so a second object created by mistake
  // ends the case here.
  ASSERT_EQ(bundles().size(), 1u);
  json bundle = bundles()[0];
  EXPECT_EQ(bundle["type"], tc.serviceType);
  // A key the service lacks reads as null, which differs from an empty string. A row that wants ""
  // thus requires the key to be present. The key is printed, as the values alone would not
  // identify it.
  for (const auto& [k, v] : tc.wantConfig.items()) EXPECT_EQ(bundle["config"][k], v) << k;
  if (tc.block == "vorn") {
    EXPECT_EQ(bundle["target"], "q._vorn");
  }
  std::string cid = stateOf("quorvane_check.c")["id"];

  EXPECT_EQ(run("plan", created), 0) << output();
  EXPECT_FALSE(lastPlan().HasChanges()) << output() << providerLog();

  json updated = checkWith(tc, tc.updated);
  // The plan returns 2 when there are changes and 0 when there are none. Checking this before the
  // apply shows that the edit is noticed, for instance a change to nothing but a dimension's
  // value.
  EXPECT_EQ(run("plan", updated), 2) << output();
  EXPECT_TRUE(lastPlan().HasChanges());
  // Drops the create's POST from the log, so that the counts below cover the update alone.
  clearRequests();
  ASSERT_EQ(run("apply", updated), 0) << output() << providerLog();
  // One PUT and no POST mean an update in place, sent once.
  EXPECT_EQ(requests("PUT").size(), 1u) << output();
  EXPECT_TRUE(requests("POST").empty());
  ASSERT_EQ(bundles().size(), 1u);
  // The variable still holds the bundle as it was before the update, so it has to be fetched
  // again.
  bundle = bundles()[0];
  for (const auto& [k, v] : tc.wantUpdatedConfig.items()) EXPECT_EQ(bundle["config"][k], v) << k;
  EXPECT_EQ(stateOf("quorvane_check.c")["id"], cid);

  EXPECT_EQ(run("plan", updated), 0) << output();
  EXPECT_FALSE(lastPlan().HasChanges()) << output() << providerLog();

  // Imports by the id from the create into a separate state file, so nothing from the first state
  // can help the plan that follows come out empty.
  ASSERT_EQ(run("import", updated, "imported.json", "quorvane_check.c", cid), 0)
      << output() << providerLog();
  EXPECT_EQ(stateOf("quorvane_check.c", "imported.json")["id"], cid);
  EXPECT_EQ(run("plan", updated, "imported.json"), 0) << output();
  EXPECT_FALSE(lastPlan().HasChanges()) << output() << providerLog();
}

INSTANTIATE_TEST_SUITE_P(Types, CheckTypesE2E, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<typeCase>& info) {
                           // Becomes part of the test's name, where letters, digits and
                           // underscores are allowed and duplicates are not.
                           return info.param.block;
                         });

}  // namespace
}  // namespace quorvane_e2e
