// The REST behaviour of the stand-in: CIDs, lists, searches, errors and service members.
#include <gtest/gtest.h>

#include "standin_fixture.h"

namespace standin {
namespace {

using StoreApiTest = StandinTest;

// Numbering runs per kind: two graphs take 1 and 2, and the worksheet created after them still
// gets 1.
TEST_F(StoreApiTest, CreateHandsOutCidsPerKindAndListsInOrder) {
  auto a = Send("POST", "/v2/graph", Json{{"title", "a"}});
  auto b = Send("POST", "/v2/graph", Json{{"title", "b"}});
  auto w = Send("POST", "/v2/worksheet", Json{{"title", "w"}});
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body["_cid"], "/graph/1");
  EXPECT_EQ(b.body["_cid"], "/graph/2");
  EXPECT_EQ(w.body["_cid"], "/worksheet/1");

  auto one = Send("GET", "/v2/graph/2");
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.body["title"], "b");

  auto all = Send("GET", "/v2/graph");
  ASSERT_TRUE(all.body.is_array());
  ASSERT_EQ(all.body.size(), 2u);
  EXPECT_EQ(all.body[0]["title"], "a");
  EXPECT_EQ(all.body[1]["title"], "b");

  // Delete answers 204; afterwards the record is gone from both the lookup by CID and the list,
  // where graph 2 remains.
  EXPECT_EQ(Send("DELETE", "/v2/graph/1").status, 204);
  EXPECT_EQ(Send("GET", "/v2/graph/1").status, 404);
  EXPECT_EQ(Send("GET", "/v2/graph").body.size(), 1u);
}

TEST_F(StoreApiTest, SeededCurrentAccountUserAndCollectors) {
  auto account = Send("GET", "/v2/account/current");
  ASSERT_EQ(account.status, 200);
  EXPECT_EQ(account.body["_cid"], "/account/3141");
  // "current" and the numbered CID must reach the same record, so the whole bodies are compared.
  EXPECT_EQ(Send("GET", "/v2/account/3141").body, account.body);
  EXPECT_EQ(Send("GET", "/v2/user/current").body["_cid"], "/user/2718");
  auto broker = Send("GET", "/v2/broker/1");
  ASSERT_EQ(broker.status, 200);
  EXPECT_TRUE(broker.body["_details"].is_array());
  EXPECT_EQ(Send("GET", "/v2/broker").body.size(), 3u);
  // Seeded records are not what a test created, so the control listing leaves them out.
  EXPECT_EQ(Send("GET", "/__control/objects").body, Json::array());
  // With seeded=1 the listing includes seeded records, and kind narrows it to the three brokers
  // that the plain list also showed.
  EXPECT_EQ(Send("GET", "/__control/objects?seeded=1&kind=broker").body.size(), 3u);
}

// The queries run against the same three groups, and the names are compared as an ordered list.
// For tags=team:db&tags=team:web the answer has Web Oncall first, since records come in creation
// order and not in the order of the query values.
TEST_F(StoreApiTest, SearchAndFilters) {
  Send("POST", "/v2/contact_group", Json{{"name", "Web Oncall"}, {"tags", {"team:web"}}});
  Send("POST", "/v2/contact_group", Json{{"name", "db oncall"}, {"tags", {"team:db"}}});
  Send("POST", "/v2/contact_group", Json{{"name", "quiet"}, {"aggregation_window", 300}});
  struct Case {
    std::string query;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"search=oncall", {"Web Oncall", "db oncall"}},  // substring, any case
      {"search=web+oncall", {"Web Oncall"}},           // "+" is a blank
      {"search=nothing", {}},
      {"f_tags=team:db", {"db oncall"}},                            // a list member: any entry
      {"tags=team:db&tags=team:web", {"Web Oncall", "db oncall"}},  // values are alternatives
      {"f_aggregation_window=300", {"quiet"}},                      // numbers by their JSON text
      {"search=oncall&f_tags=team:web", {"Web Oncall"}},            // names must all match
      {"f_missing=1", {}},
  };
  for (const auto& c : cases) {
    auto reply = Send("GET", "/v2/contact_group?" + c.query);
    ASSERT_EQ(reply.status, 200) << c.query;
    std::vector<std::string> names;
    for (const auto& r : reply.body) names.push_back(r["name"]);
    EXPECT_EQ(names, c.names) << c.query;
  }
}

TEST_F(StoreApiTest, ErrorsAnswerJsonWithTheirStatusOnly) {
  httplib::Client anonymous("127.0.0.1", server_->port());
  httplib::Client wrong("127.0.0.1", server_->port());
  wrong.set_default_headers({{"X-Quorvane-Auth-Token", "guess"}});
  struct Case {
    const char* what;
    int want;
    httplib::Result result;
  };
  // The requests are sent while this table is being built, so the loop below only inspects stored
  // results.
  Case cases[] = {
      {"no token", 403, anonymous.Get("/v2/graph")},
      {"wrong token", 403, wrong.Get("/v2/graph")},
      {"wrong token on control", 403, wrong.Get("/__control/objects")},
      {"unknown CID", 404, client_->Get("/v2/check_bundle/99")},
      {"unknown kind", 404, client_->Get("/v2/widget/1")},
      {"delete unknown", 404, client_->Delete("/v2/rule_set/5")},
      {"bad JSON", 400, client_->Post("/v2/graph", "{\"title\":", "application/json")},
      {"not an object", 400, client_->Post("/v2/graph", "[1]", "application/json")},
      {"bad JSON on PUT", 400, client_->Put("/v2/account/current", "nope", "application/json")},
  };
  for (auto& c : cases) {
    // A transport failure leaves no response, so this must hold before the result is dereferenced.
    ASSERT_TRUE(c.result) << c.what;
    EXPECT_EQ(c.result->status, c.want) << c.what;
    Json body = Json::parse(c.result->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << c.what << ": " << c.result->body;
    EXPECT_EQ(body["code"], c.want) << c.what;
    // The client decides on retries by these texts, so none may appear by accident.
    for (const char* text : {"code 400", "code 403", "code 404"}) {
      // The case's own code is exempt: a 404 body may contain "code 404" but neither "code 400"
      // nor "code 403".
      if (std::string(text) != "code " + std::to_string(c.want)) {
        EXPECT_EQ(c.result->body.find(text), std::string::npos) << c.what;
      }
    }
  }
}

// A PUT replaces the client's members and leaves the service's own. The group is created at clock
// 1700000000 and changed at 1700000100, so a stamp shows which call set it.
TEST_F(StoreApiTest, PutReplacesButKeepsServiceMembers) {
  auto created = Send("POST", "/v2/contact_group",
                      Json{{"name", "a"}, {"tags", {"x:y"}}, {"_last_modified", 5}});
  ASSERT_EQ(created.status, 200);
  EXPECT_EQ(created.body["_last_modified"], 1700000000u);  // the client cannot set it
  EXPECT_EQ(created.body["_last_modified_by"], "/user/2718");

  clock_ = 1700000100;
  // The path decides which record is written: the body names number 77, and the reply still
  // carries 1.
  auto put = Send("PUT", "/v2/contact_group/1",
                  Json{{"_cid", "/contact_group/77"}, {"name", "b"}, {"_last_modified", 1}});
  ASSERT_EQ(put.status, 200);
  EXPECT_EQ(put.body["_cid"], "/contact_group/1");
  EXPECT_EQ(put.body["name"], "b");
  EXPECT_FALSE(put.body.contains("tags"));  // replaced, not merged
  EXPECT_EQ(put.body["_last_modified"], 1700000100u);
  EXPECT_EQ(Send("GET", "/v2/contact_group/1").body, put.body);
  // PUT does not create: only one group exists, so number 2 gives 404.
  EXPECT_EQ(Send("PUT", "/v2/contact_group/2", Json{{"name", "c"}}).status, 404);

  // Every member beginning with "_" stays as the service has it.
  const Json usage = Send("GET", "/v2/account/current").body["_usage"];
  // The empty _usage is ignored in favour of the value read above, and _new, which the service
  // does not have, is dropped instead of stored.
  auto account = Send("PUT", "/v2/account/current",
                      Json{{"name", "renamed"}, {"_usage", Json::array()}, {"_new", 1}});
  ASSERT_EQ(account.status, 200);
  EXPECT_EQ(account.body["_cid"], "/account/3141");
  EXPECT_EQ(account.body["name"], "renamed");
  EXPECT_EQ(account.body["_usage"], usage);
  EXPECT_FALSE(account.body.contains("_new"));
}

// A bundle with two brokers gets two checks, and the test follows them through a change and a
// deletion. _checks and _check_uuids run in parallel: entry 1 of each belongs to /broker/275, the
// second broker.
TEST_F(StoreApiTest, CheckBundleGetsChecksPerCollector) {
  Json bundle = {{"brokers", {"/broker/1", "/broker/275"}},
                 {"config", {{"url", "https://example.invalid/"}}},
                 {"display_name", "web"},
                 {"metrics", Json::array()},
                 {"status", "active"},
                 {"target", "example.invalid"},
                 {"type", "http"}};
  auto created = Send("POST", "/v2/check_bundle", bundle);
  ASSERT_EQ(created.status, 200);
  const Json& b = created.body;
  EXPECT_EQ(b["_cid"], "/check_bundle/1");
  EXPECT_EQ(b["_created"], 1700000000u);
  EXPECT_EQ(b["_last_modified"], 1700000000u);
  EXPECT_EQ(b["_last_modifed_by"], "/user/2718");
  ASSERT_EQ(b["_checks"].size(), 2u);
  ASSERT_EQ(b["_check_uuids"].size(), 2u);
  ASSERT_EQ(b["_reverse_connection_urls"].size(), 2u);
  EXPECT_NE(b["_check_uuids"][0], b["_check_uuids"][1]);
  EXPECT_TRUE(b["config"].contains("reverse:secret_key"));

  // An entry of _checks is a CID starting with a slash, so putting /v2 in front makes the request
  // path.
  auto check = Send("GET", "/v2" + b["_checks"][1].get<std::string>());
  ASSERT_EQ(check.status, 200);
  EXPECT_EQ(check.body["_broker"], "/broker/275");
  EXPECT_EQ(check.body["_check_bundle"], "/check_bundle/1");
  EXPECT_EQ(check.body["_check_uuid"], b["_check_uuids"][1]);

  // Dropping a collector drops its check; the one that stays keeps its check and UUID.
  clock_ = 1700000050;
  // Broker 275 moves from index 1 to index 0, so the new lists must hold exactly the old entries
  // 1.
  bundle["brokers"] = {"/broker/275"};
  auto put = Send("PUT", "/v2/check_bundle/1", bundle);
  ASSERT_EQ(put.status, 200);
  EXPECT_EQ(put.body["_checks"], Json::array({b["_checks"][1]}));
  EXPECT_EQ(put.body["_check_uuids"], Json::array({b["_check_uuids"][1]}));
  EXPECT_EQ(put.body["_created"], 1700000000u);
  EXPECT_EQ(put.body["_last_modified"], 1700000050u);
  // The config sent in both requests held only url; the service added this key. It has no leading
  // underscore, yet it must survive the replacement with its value unchanged.
  EXPECT_EQ(put.body["config"]["reverse:secret_key"], b["config"]["reverse:secret_key"]);
  EXPECT_EQ(Send("GET", "/v2" + b["_checks"][0].get<std::string>()).status, 404);

  // Deleting the bundle leaves nothing behind.
  EXPECT_EQ(Send("DELETE", "/v2/check_bundle/1").status, 204);
  // The bundle's remaining check must go with it, or it would still be listed here.
  EXPECT_EQ(Send("GET", "/__control/objects").body, Json::array());
}

// Bundle and metrics view share a number, so view 1 belongs to bundle 1. A PUT to the view writes
// through: metric a is replaced by b, and the bundle itself then shows b.
TEST_F(StoreApiTest, CheckBundleMetricsAreAViewOfTheBundle) {
  Send("POST", "/v2/check_bundle",
       Json{{"brokers", {"/broker/1"}}, {"metrics", {{{"name", "a"}, {"type", "numeric"}}}}});
  auto view = Send("GET", "/v2/check_bundle_metrics/1");
  ASSERT_EQ(view.status, 200);
  EXPECT_EQ(view.body["_cid"], "/check_bundle_metrics/1");
  EXPECT_EQ(view.body["metrics"][0]["name"], "a");
  auto put = Send("PUT", "/v2/check_bundle_metrics/1",
                  Json{{"metrics", {{{"name", "b"}, {"type", "text"}}}}});
  ASSERT_EQ(put.status, 200);
  EXPECT_EQ(Send("GET", "/v2/check_bundle/1").body["metrics"][0]["name"], "b");
}

TEST_F(StoreApiTest, OtherKindsGetTheirServiceMembers) {
  auto dash = Send("POST", "/v2/dashboard", Json{{"title", "d"}, {"widgets", Json::array()}});
  EXPECT_EQ(dash.body["_active"], true);
  EXPECT_EQ(dash.body["_created"], 1700000000u);
  EXPECT_EQ(dash.body["_created_by"], "/user/2718");
  // 36 is the length of a UUID in text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(dash.body["_dashboard_uuid"].get<std::string>().size(), 36u);
  auto put = Send("PUT", "/v2/dashboard/1", Json{{"title", "e"}, {"_dashboard_uuid", "x"}});
  // The UUID is fixed at creation; the x sent in the PUT has no effect.
  EXPECT_EQ(put.body["_dashboard_uuid"], dash.body["_dashboard_uuid"]);

  auto note = Send("POST", "/v2/annotation", Json{{"title", "n"}});
  EXPECT_EQ(note.body["_created"], 1700000000u);
  EXPECT_EQ(note.body["_last_modified_by"], "/user/2718");
  auto graph = Send("POST", "/v2/graph", Json{{"title", "g"}});
  EXPECT_FALSE(graph.body.contains("_created"));  // graphs carry only their CID
}

// The extra parameter works on a single record and on the list. Matching metrics come back as an
// array and matching UUID metrics as an object, both empty for this cluster.
TEST_F(StoreApiTest, MetricClusterExtras) {
  Send("POST", "/v2/metric_cluster", Json{{"name", "m"}, {"queries", Json::array()}});
  EXPECT_FALSE(Send("GET", "/v2/metric_cluster/1").body.contains("_matching_metrics"));
  EXPECT_EQ(Send("GET", "/v2/metric_cluster/1?extra=_matching_metrics").body["_matching_metrics"],
            Json::array());
  EXPECT_EQ(Send("GET", "/v2/metric_cluster?extra=_matching_uuid_metrics")
                .body[0]["_matching_uuid_metrics"],
            Json::object());
  // The extra member is part of the reply, not of the record.
  EXPECT_FALSE(Send("GET", "/v2/metric_cluster/1").body.contains("_matching_metrics"));
}

// Reset must undo three things: the created graph, the deleted broker and the numbering. Without
// the last, the new graph would be /graph/2.
TEST_F(StoreApiTest, ResetGoesBackToTheSeed) {
  Send("POST", "/v2/graph", Json{{"title", "a"}});
  Send("DELETE", "/v2/broker/1");
  ASSERT_EQ(Send("POST", "/__control/reset").status, 204);
  EXPECT_EQ(Send("GET", "/v2/graph").body, Json::array());
  EXPECT_EQ(Send("GET", "/v2/broker/1").status, 200);
  EXPECT_EQ(Send("POST", "/v2/graph", Json{{"title", "b"}}).body["_cid"], "/graph/1");
}

}  // namespace
}  // namespace standin
