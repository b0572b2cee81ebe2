// The provider against the stand-in's scripted faults, through tfdriver's workflow: failed
// read-backs, 5xx bursts within and beyond the client's retry budget, and a connection lost
// after the service accepted a create. Each case ends with the state compared with the objects
// the service holds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/main.h"
#include "resource_e2e.h"

namespace {

using json = nlohmann::json;

class FaultsE2E : public qv_e2e::ResourceE2E {
 protected:
  void fault(const json& rule) {
    qv::Status s = server_->faults().Add(json{{"faults", json::array({rule})}});
    ASSERT_TRUE(s.ok()) << s.message();
  }

  // The state holds exactly the objects of kind at the service: one, under the state's id, or
  // none when the state holds nothing at addr.
  void expectStateMatchesService(const std::string& addr, const std::string& kind,
                                 const std::string& state = "state.json") {
    json held = objects(kind);
    json st = stateOf(addr, state);
    if (st.is_null()) {
      EXPECT_TRUE(held.empty()) << held.dump();
      return;
    }
    ASSERT_EQ(held.size(), 1u) << held.dump();
    EXPECT_EQ(st.value("id", ""), held[0].value("_cid", "")) << st.dump();
  }

  size_t requests(const std::string& method, const std::string& kind) {
    return bodies(method, kind).size();
  }
};

json worksheet(const std::string& title) {
  return {{"quorvane_worksheet", {{"this", {{"title", title}}}}}};
}

struct Kind {
  std::string name;  // the case name
  std::string type;
  std::string kind;
  std::string body;
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

class ReadBackAfterCreate : public FaultsE2E, public ::testing::WithParamInterface<Kind> {};

// Created, then the read right after answers 404: the object stays in state (tainted) with
// the service's error, and the next apply replaces it, leaving one object, the one in state.
TEST_P(ReadBackAfterCreate, KeepsTheObjectInStateAndTheNextApplyConverges) {
  const Kind& k = GetParam();
  const json resources = {{k.type, {{"this", json::parse(k.body)}}}};
  const std::string addr = k.type + ".this";
  fault({{"prefix", "/" + k.kind}, {"method", "GET"}, {"status", 404}});
  EXPECT_NE(run("apply", resources), 0) << output();
  const std::string out = output();
  EXPECT_TRUE(out.find("API response code 404") != std::string::npos ||
              out.find("back after the service accepted it") != std::string::npos)
      << out;
  auto st = tfdriver::LoadState(path("state.json"));
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(st->resources.count(addr)) << output();
  EXPECT_TRUE(st->resources.at(addr).tainted);
  expectStateMatchesService(addr, k.kind);

  ASSERT_EQ(run("apply", resources), 0) << output();
  expectStateMatchesService(addr, k.kind);
  ASSERT_EQ(run("destroy", resources), 0) << output();
  expectStateMatchesService(addr, k.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadBackAfterCreate,
    ::testing::Values(
        Kind{"Check", "quorvane_check", "check_bundle",
             R"({"name": "c", "collector": [{"id": "/broker/1"}],
                 "http": [{"url": "https://h.example.invalid/"}],
                 "metric": [{"name": "code", "type": "text"}]})"},
        Kind{"ContactGroup", "quorvane_contact_group", "contact_group",
             R"({"name": "ops", "email": [{"address": "ops@example.invalid"}]})"},
        Kind{"Dashboard", "quorvane_dashboard", "dashboard",
             R"({"title": "d", "grid_layout": {"width": 1, "height": 1}, "options": [{}],
                 "widget": [{"type": "state", "widget_id": "w1", "name": "Up", "origin": "a0",
                             "height": 1, "width": 1, "settings": [{"show_value": true}]}]})"},
        Kind{"Graph", "quorvane_graph", "graph",
             R"({"name": "g", "metric": [{"metric_type": "numeric", "check": "/check/12",
                 "metric_name": "cpu"}]})"},
        Kind{"Maintenance", "quorvane_maintenance", "maintenance",
             R"({"target": "web01", "severities": ["1"], "start": "2030-01-01T00:00:00Z",
                 "stop": "2030-01-01T02:00:00Z"})"},
        Kind{"MetricCluster", "quorvane_metric_cluster", "metric_cluster",
             R"({"name": "m", "query": [{"definition": "*", "type": "average"}]})"},
        Kind{"RuleSet", "quorvane_rule_set", "rule_set",
             R"({"check": "/check/1", "metric_name": "cpu",
                 "if": [{"value": [{"absent": "300"}], "then": [{"severity": 2}]}]})"},
        Kind{"RuleSetGroup", "quorvane_rule_set_group", "rule_set_group",
             R"({"name": "g", "formula": [{"expression": "A", "raise_severity": 1, "wait": 0}],
                 "condition": [{"index": 1, "rule_set": "/rule_set/1",
                                "matching_severities": ["1"]}]})"},
        Kind{"Worksheet", "quorvane_worksheet", "worksheet", R"({"title": "w"})"}),
    [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

// Updated, then the read after it fails: the error comes back and state holds the values the
// service took, so the next plan shows no change.
TEST_F(FaultsE2E, AFailedReadBackAfterAnUpdateKeepsTheAppliedValues) {
  ASSERT_EQ(run("apply", worksheet("before")), 0) << output();
  // The reads of an update's apply: the refresh's, then the read back, the last.
  clearRequests();
  ASSERT_EQ(run("apply", worksheet("between")), 0) << output();
  const size_t reads = requests("GET", "worksheet");
  ASSERT_GE(reads, 2u);
  fault({{"prefix", "/worksheet"}, {"method", "GET"}, {"times", reads - 1}});  // served
  fault({{"prefix", "/worksheet"}, {"method", "GET"}, {"status", 404}});
  EXPECT_NE(run("apply", worksheet("after")), 0) << output();
  EXPECT_EQ(requests("PUT", "worksheet"), 2u);
  EXPECT_EQ(stateOf("quorvane_worksheet.this").value("title", ""), "after") << output();
  EXPECT_EQ(objects("worksheet")[0].value("title", ""), "after");
  EXPECT_EQ(run("plan", worksheet("after")), 0) << output();
  EXPECT_FALSE(plan_.HasChanges()) << output();
  expectStateMatchesService("quorvane_worksheet.this", "worksheet");
}

// Two 503s on the create and one on the read: within the budget, so the apply succeeds.
TEST_F(FaultsE2E, A5xxBurstWithinTheRetryBudgetIsRidden) {
  fault({{"prefix", "/worksheet"}, {"method", "POST"}, {"status", 503}, {"times", 2}});
  fault({{"prefix", "/worksheet"}, {"method", "GET"}, {"status", 502}});
  ASSERT_EQ(run("apply", worksheet("w")), 0) << output();
  EXPECT_EQ(requests("POST", "worksheet"), 3u);
  expectStateMatchesService("quorvane_worksheet.this", "worksheet");
  EXPECT_EQ(objects("worksheet")[0].value("title", ""), "w");
}

// A service that stays down past the budget: a clear error naming the status, nothing stored
// here or there, and the next apply (the service back) converges.
TEST_F(FaultsE2E, A5xxBurstBeyondTheRetryBudgetFailsCleanlyAndTheNextApplyConverges) {
  fault({{"prefix", "/worksheet"}, {"method", "POST"}, {"status", 503}, {"always", true}});
  EXPECT_NE(run("apply", worksheet("w")), 0) << output();
  EXPECT_NE(output().find("- response: 503"), std::string::npos) << output();
  EXPECT_EQ(requests("POST", "worksheet"), 1u + api::API::kMaxRepeats);
  expectStateMatchesService("quorvane_worksheet.this", "worksheet");
  server_->faults().Clear();
  ASSERT_EQ(run("apply", worksheet("w")), 0) << output();
  expectStateMatchesService("quorvane_worksheet.this", "worksheet");
}

json check(const std::string& name) {
  return {{"quorvane_check",
           {{"this",
             {{"name", name},
              {"collector", {{{"id", "/broker/1"}}}},
              {"http", {{{"url", "https://h.example.invalid/"}}}},
              {"metric", {{{"name", "code"}, {"type", "text"}}}}}}}}};
}

// The service stored the check but the connection broke before its reply: the create is not
// sent again, so no second object is made; the one the service holds, made while the POST was
// in flight, is taken, and a warning says so.
TEST_F(FaultsE2E, AConnectionLostAfterTheServiceAcceptedACreateFindsTheObject) {
  fault({{"prefix", "/check_bundle"}, {"method", "POST"}, {"close_after_serving", true}});
  ASSERT_EQ(run("apply", check("c")), 0) << output();
  EXPECT_EQ(requests("POST", "check_bundle"), 1u);
  expectStateMatchesService("quorvane_check.this", "check_bundle");
  const std::string cid = objects("check_bundle")[0].value("_cid", "");
  EXPECT_NE(output().find("Warning: The check bundle " + cid +
                          " was taken over after the answer to its create was lost"),
            std::string::npos)
      << output();
  EXPECT_EQ(run("plan", check("c")), 0) << output();
  EXPECT_FALSE(plan_.HasChanges()) << output();
}

// A worksheet records no time of creation: even the one equal worksheet the service holds is
// not taken, and the apply fails naming it, with the command that takes it over.
TEST_F(FaultsE2E, ALostCreateOfAKindWithoutCreationTimesSaysHowToTakeItOver) {
  fault({{"prefix", "/worksheet"}, {"method", "POST"}, {"close_after_serving", true}});
  EXPECT_NE(run("apply", worksheet("w")), 0) << output();
  const std::string out = output();
  const std::string cid = objects("worksheet")[0].value("_cid", "");
  EXPECT_NE(out.find("the service may hold the worksheet \"w\" all the same: the service "
                     "records no time of creation for worksheets, so the one worksheet it lists "
                     "equal to the one sent (" +
                     cid + ")"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("terraform import quorvane_worksheet.<name> <CID>"), std::string::npos) << out;
  EXPECT_EQ(out.find("Warning:"), std::string::npos) << out;
  EXPECT_TRUE(stateOf("quorvane_worksheet.this").is_null());
  EXPECT_EQ(requests("POST", "worksheet"), 1u);
}

// Two equal worksheets were there already: which one the lost create made is unknown, so the
// apply fails naming the kind and the name, with the command that takes the object over.
TEST_F(FaultsE2E, ALostCreateThatCannotBeToldApartSaysHowToTakeItOver) {
  ASSERT_EQ(
      run("apply", {{"quorvane_worksheet", {{"a", {{"title", "w"}}}, {"b", {{"title", "w"}}}}}},
          "twins.json"),
      0)
      << output();
  fault({{"prefix", "/worksheet"}, {"method", "POST"}, {"close_after_serving", true}});
  EXPECT_NE(run("apply", worksheet("w")), 0) << output();
  const std::string out = output();
  EXPECT_NE(out.find("the service may hold the worksheet \"w\" all the same: the service "
                     "records no time of creation for worksheets, so the 3 worksheets it lists "
                     "equal to the one sent"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("terraform import quorvane_worksheet.<name> <CID>"), std::string::npos) << out;
  EXPECT_TRUE(stateOf("quorvane_worksheet.this").is_null());
  EXPECT_EQ(objects("worksheet").size(), 3u);
}

}  // namespace
