// Scripted faults: statuses for the next calls, latency, closed connections, paused writes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "standin_fixture.h"

namespace standin {
namespace {

using FaultsTest = StandinTest;

// The fault's prefix is written without /v2 and matches whole path segments: /graph covers /graph
// and /graph/1. The count is shared between methods, so the POST and the GET take it from 2 to 0
// and the next POST is served.
TEST_F(FaultsTest, ScriptedStatusForTheNextCallsThenSuccess) {
  auto added = Send("POST", "/__control/faults",
                    Json{{"faults", {{{"prefix", "/graph"}, {"status", 503}, {"times", 2}}}}});
  ASSERT_EQ(added.status, 200) << added.text;
  EXPECT_EQ(Send("GET", "/v2/worksheet").status, 200);    // another prefix is not touched
  EXPECT_EQ(Send("GET", "/v2/graph_other").status, 404);  // nor a longer name
  auto first = Send("POST", "/v2/graph", Json{{"title", "a"}});
  EXPECT_EQ(first.status, 503);
  EXPECT_EQ(first.body["code"], 503);
  EXPECT_EQ(Send("GET", "/v2/graph/1").status, 503);
  EXPECT_EQ(Send("POST", "/v2/graph", Json{{"title", "a"}}).status, 200);
  // The refused create stored nothing.
  EXPECT_EQ(Send("GET", "/__control/objects").body.size(), 1u);
  // A used-up fault stays listed with nothing left instead of being removed.
  EXPECT_EQ(Send("GET", "/__control/faults").body["faults"][0]["left"], 0);
}

// A fault can be tied to one method: the POST and GET on the same prefix pass and leave it in
// place for the DELETE. The given body replaces the usual JSON error, so it is compared as raw
// text.
TEST_F(FaultsTest, MethodAndCustomBody) {
  Send("POST", "/__control/faults",
       Json{{"faults",
             {{{"prefix", "/rule_set"},
               {"method", "DELETE"},
               {"status", 500},
               {"body", "backend said code 404"},
               {"headers", {{"Retry-After", "1"}}}}}}});
  Send("POST", "/v2/rule_set", Json{{"name", "r"}});
  EXPECT_EQ(Send("GET", "/v2/rule_set/1").status, 200);
  auto r = client_->Delete("/v2/rule_set/1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "backend said code 404");
  EXPECT_EQ(r->get_header_value("Retry-After"), "1");
}

TEST_F(FaultsTest, EchoQuotesTheRequestBodyInTheMessage) {
  Send("POST", "/__control/faults",
       Json{{"faults", {{{"prefix", "/check_bundle"}, {"status", 400}, {"echo", true}}}}});
  auto r = Send("POST", "/v2/check_bundle", Json{{"config", {{"password", "p4ss"}}}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["code"], 400);
  EXPECT_EQ(r.body["message"], R"({"config":{"password":"p4ss"}})");
  // A fault holding only echo, with no status to answer with, is refused.
  EXPECT_EQ(Send("POST", "/__control/faults", Json{{"faults", {{{"echo", true}}}}}).status, 400);
}

TEST_F(FaultsTest, LatencyDelaysButServes) {
  Send("POST", "/__control/faults", Json{{"faults", {{{"prefix", "/user"}, {"latency_ms", 150}}}}});
  // The clock starts after the fault is posted, so only the delayed call is measured. There is
  // only a lower bound, so a slow machine cannot fail the test.
  const auto start = std::chrono::steady_clock::now();
  auto reply = Send("GET", "/v2/user/current");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(reply.status, 200);
  EXPECT_GE(waited, std::chrono::milliseconds(150));
}

TEST_F(FaultsTest, ClosedConnectionGivesNoReply) {
  Send("POST", "/__control/faults", Json{{"faults", {{{"prefix", "/alert"}, {"close", true}}}}});
  auto r = client_->Get("/v2/alert");
  EXPECT_FALSE(r);
  // Without "times" a fault applies once, so the same call now succeeds.
  auto again = Send("GET", "/v2/alert");
  EXPECT_EQ(again.status, 200);
  auto log = Send("GET", "/__control/requests").body;
  // Two entries, both for /v2/alert: calls to /__control are not logged. Status 0 marks the one
  // that got no reply.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["status"], 0);
}

// The client sees the same failure as with a plain close, but the object exists. The log tells the
// two sides apart: served holds the 200 the handler gave, status the 0 that went out.
TEST_F(FaultsTest, CloseAfterServingStoresTheObjectAndGivesNoReply) {
  Send("POST", "/__control/faults",
       Json{{"faults", {{{"prefix", "/graph"}, {"close_after_serving", true}}}}});
  EXPECT_FALSE(client_->Post("/v2/graph", Json{{"title", "a"}}.dump(), "application/json"));
  EXPECT_EQ(Send("GET", "/__control/objects").body.size(), 1u);
  auto log = Send("GET", "/__control/requests").body;
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["status"], 0);
  EXPECT_EQ(log[0]["served"], 200);
}

// Served, then the reply changed: a gateway's status in its place, or its body edited.
TEST_F(FaultsTest, AfterServingChangesTheReplyOfAStoredObject) {
  // Each of the four faults is good for one call. The POST takes the first, the next three GETs
  // take the others in the order listed, and the fifth call, a GET, is untouched and gives the
  // text to compare with. Changing the order of the calls changes which fault each one meets.
  Send("POST", "/__control/faults",
       Json{{"faults",
             {{{"prefix", "/graph"}, {"method", "POST"}, {"after_serving", {{"status", 502}}}},
              {{"prefix", "/graph"},
               {"method", "GET"},
               {"after_serving", {{"replace", "MARK"}, {"with_hex", "fffe"}}}},
              {{"prefix", "/graph"}, {"method", "GET"}, {"after_serving", {{"truncate", 12}}}},
              {{"prefix", "/graph"}, {"method", "GET"}, {"after_serving", {{"pad", 3000000}}}}}}});
  auto gateway = client_->Post("/v2/graph", Json{{"title", "aMARKb"}}.dump(), "application/json");
  ASSERT_TRUE(gateway);
  EXPECT_EQ(gateway->status, 502);
  EXPECT_EQ(Send("GET", "/__control/objects").body.size(), 1u);  // stored all the same

  auto bytes = client_->Get("/v2/graph/1");
  ASSERT_TRUE(bytes);
  // MARK in "aMARKb" has become the bytes ff fe, which are not valid UTF-8, so the raw body is
  // searched. The literal is split because a b right after \xfe would be read as another hex
  // digit.
  EXPECT_NE(bytes->body.find("\"a\xff\xfe"
                             "b\""),
            std::string::npos)
      << bytes->body;
  auto cut = client_->Get("/v2/graph/1");
  ASSERT_TRUE(cut);
  auto padded = client_->Get("/v2/graph/1");
  ASSERT_TRUE(padded);
  const std::string whole = Send("GET", "/v2/graph/1").text;
  EXPECT_EQ(cut->body, whole.substr(0, 12));
  EXPECT_EQ(padded->body.size(), whole.size() + 3000000);
  // The padded body must still parse to the same title, so the padding adds length without
  // breaking the JSON.
  EXPECT_EQ(Json::parse(padded->body)["title"], "aMARKb");

  auto log = Send("GET", "/__control/requests").body;
  // One POST and four GETs. Entry 0 was served with 200 but sent as 502; entry 4 is the untouched
  // GET.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0]["status"], 502);
  EXPECT_EQ(log[4]["status"], 200);
  EXPECT_EQ(log[0]["served"], 200);
}

TEST_F(FaultsTest, BadScenarioIsRefused) {
  auto r = Send("POST", "/__control/faults", Json{{"faults", {{{"status", "503"}}}}});
  EXPECT_EQ(r.status, 400);
  // The message has to name the field at fault, here a status given as a string.
  EXPECT_NE(r.body["message"].get<std::string>().find("status"), std::string::npos);
  // In turn: "g" is not a hex digit, a replace has nothing to put in, a key is unknown, and a
  // status that answers instead of serving is combined with a change after serving.
  for (const Json& bad :
       {Json{{"after_serving", {{"with_hex", "fg"}, {"replace", "x"}}}},
        Json{{"after_serving", {{"replace", "x"}}}}, Json{{"after_serving", {{"colour", 1}}}},
        Json{{"status", 503}, {"after_serving", {{"pad", 1}}}}}) {
    EXPECT_EQ(Send("POST", "/__control/faults", Json{{"faults", {bad}}}).status, 400) << bad;
  }
  // None of the refused scenarios left a fault behind.
  EXPECT_EQ(Send("GET", "/__control/faults").body["faults"], Json::array());
}

// A write that works from a stale read loses what another writer stored meanwhile: the
// metrics update reads the bundle, waits, and writes it back over the renamed bundle.
TEST_F(FaultsTest, PausedWriteShowsALostUpdate) {
  Send("POST", "/v2/check_bundle", Json{{"display_name", "old"}, {"metrics", Json::array()}});
  // The 300 ms pause falls between the metrics update's read and its write, leaving a gap for the
  // rename to land in.
  Send("POST", "/__control/faults",
       Json{{"pauses", {{{"cid", "/check_bundle_metrics/1"}, {"pause_ms", 300}}}}});
  std::thread slow([&] {
    // The thread has a client of its own, so its paused request does not hold up the calls made
    // from the main thread.
    httplib::Client c("127.0.0.1", server_->port());
    c.set_default_headers({{"X-Quorvane-Auth-Token", kToken}});
    auto r = c.Put("/v2/check_bundle_metrics/1", Json{{"metrics", {{{"name", "m"}}}}}.dump(),
                   "application/json");
    EXPECT_TRUE(r && r->status == 200);
  });
  // Wait until the slow writer has read the bundle (its pause is used up).
  for (int i = 0; i < 200; ++i) {
    // The loop sleeps 5 ms up to 200 times, about a second in all, and stops as soon as the pause
    // is taken. Renaming before that point would let the slow writer read the new name, and
    // nothing would be lost.
    if (Send("GET", "/__control/faults").body["pauses"][0]["left"] == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto renamed =
      Send("PUT", "/v2/check_bundle/1", Json{{"display_name", "new"}, {"metrics", Json::array()}});
  EXPECT_EQ(renamed.status, 200);
  // The join makes sure the slow write is finished before the bundle is read; its metric and its
  // stale name must both be there.
  slow.join();
  auto now = Send("GET", "/v2/check_bundle/1").body;
  EXPECT_EQ(now["metrics"][0]["name"], "m");
  EXPECT_EQ(now["display_name"], "old");  // the rename was lost
}

class ScenarioFromStartTest : public StandinTest {
  void Customize(ServerOptions& o) override {
    // The scenario comes with the server's options instead of a control call. "always" keeps the
    // fault from being used up, unlike the default of one call.
    o.scenario = Json{{"faults", {{{"prefix", "/account"}, {"status", 429}, {"always", true}}}}};
  }
};

TEST_F(ScenarioFromStartTest, ScenarioInOptionsIsInForce) {
  // Three calls in a row show that the fault does not run out; only the DELETE on the control path
  // lifts it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Send("GET", "/v2/account/current").status, 429);
  EXPECT_EQ(Send("DELETE", "/__control/faults").status, 204);
  EXPECT_EQ(Send("GET", "/v2/account/current").status, 200);
}

}  // namespace
}  // namespace standin
