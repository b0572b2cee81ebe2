/*
 * Checks the JSON form of check bundles, checks, bundle metrics and metrics, and the calls that
 * fetch, list, search, create, update and delete them. The record tests need no service: they
 * encode a default or filled record and compare the whole text, or decode a reply and read its
 * fields. The endpoint tests share a fixture whose fake service answers with the reply last set
 * and keeps the requests and debug lines it sees. A test therefore sets the reply first, makes its
 * calls, and compares the kept lists in order, so adding or moving a call changes the expected
 * list too.
 */
#include "api/check_bundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "api/check.h"
#include "api/check_bundle_metrics.h"
#include "api/metric.h"
#include "endpoint_test_util.h"

namespace api {
namespace {

using ::api::testing::FakeService;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// A failed encoding marks the test as failed and yields empty text, so the caller's comparison
// still runs and a Result without a value is never dereferenced.
template <typename T>
std::string Enc(const T& v) {
  Result<std::string> r = json::Encode(v);
  EXPECT_TRUE(r.ok()) << r.status().message();
  return r.ok() ? *r : "";
}

// The two starting points encode differently. NewCheckBundle fills in an empty config, metric
// limit -1, period 60, status active and timeout 10; a bare CheckBundle has a null config and
// leaves the other four keys out. Brokers and metrics are unset in both and still written, as
// null.
TEST(CheckBundleRecordTest, NewCheckBundleEncoding) {
  EXPECT_EQ(Enc(NewCheckBundle()),
            R"({"brokers":null,"config":{},"display_name":"","metric_limit":-1,"metrics":null,)"
            R"("period":60,"status":"active","target":"","timeout":10,"type":""})");
  EXPECT_EQ(
      Enc(CheckBundle{}),
      R"({"brokers":null,"config":null,"display_name":"","metrics":null,"target":"","type":""})");
}

// Compares the whole text, so key order counts as well as content. Record keys follow a fixed
// order that is not sorted (_checks comes before _check_uuids), while config keys are sorted by
// byte value: Zeta, header_Host, url, with the capital first, although they are inserted in
// reverse.
TEST(CheckBundleRecordTest, FullEncoding) {
  CheckBundle b = NewCheckBundle();
  b.Brokers = std::vector<std::string>{"/broker/1"};
  b.Checks = std::vector<std::string>{"/check/2"};
  b.CheckUUIDs = std::vector<std::string>{"u-1"};
  b.CID = "/check_bundle/3";
  (*b.Config)["url"] = "https://example.com/";
  (*b.Config)["header_Host"] = "h";
  (*b.Config)["Zeta"] = "z";
  b.Created = 1500000000;
  b.DisplayName = "web";
  // The JSON key has the same spelling, _last_modifed_by. Member, key and replies must agree on
  // it, because a key the record does not know is skipped without an error.
  b.LastModifedBy = "/user/4";
  b.LastModified = 1500000001;
  b.MetricFilters = std::vector<std::vector<std::string>>{{"allow", "^.+$", ""}};
  CheckBundleMetric m;
  m.Name = "duration";
  // Set but empty, which is not the same as unset: this metric writes "result":"", while the
  // default metric after it has no result key.
  m.Result = "";
  m.Status = "active";
  // Makes the list present but empty, so it encodes as []. The second metric never sets its tags
  // and gets null.
  m.Tags.emplace();
  m.Type = "numeric";
  m.Units = "ms";
  // The default metric shows which keys are written regardless: name, tags and type. Its result,
  // status and units are unset and left out.
  b.Metrics = std::vector<CheckBundleMetric>{m, CheckBundleMetric{}};
  b.Notes = "";
  b.ReverseConnectURLs = std::vector<std::string>{"mtev_reverse://x"};
  b.Tags = std::vector<std::string>{"a:b"};
  b.Target = "example.com";
  b.Timeout = 2.5;
  b.Type = "http";
  EXPECT_EQ(Enc(b), R"({"brokers":["/broker/1"],"_checks":["/check/2"],"_check_uuids":["u-1"],)"
                    R"("_cid":"/check_bundle/3","config":{"Zeta":"z","header_Host":"h",)"
                    R"("url":"https://example.com/"},"_created":1500000000,"display_name":"web",)"
                    R"("_last_modifed_by":"/user/4","_last_modified":1500000001,)"
                    R"("metric_filters":[["allow","^.+$",""]],"metric_limit":-1,)"
                    R"("metrics":[{"name":"duration","result":"","status":"active","tags":[],)"
                    R"("type":"numeric","units":"ms"},{"name":"","tags":null,"type":""}],)"
                    R"("notes":"","period":60,"_reverse_connection_urls":["mtev_reverse://x"],)"
                    R"("status":"active","tags":["a:b"],"target":"example.com","timeout":2.5,)"
                    R"("type":"http"})");
}

// Covers the three states of an optional list: [] gives a present, empty list, null gives an unset
// one, and values are read as they stand. The unknown key _something_new must not fail the
// decoding, so a reply may gain keys.
TEST(CheckBundleRecordTest, DecodesServiceReply) {
  Result<CheckBundle> r = json::Decode<CheckBundle>(R"({
    "_cid": "/check_bundle/3", "_checks": ["/check/2"], "_check_uuids": [],
    "_created": 1, "_last_modifed_by": "/user/4", "_last_modified": 2,
    "_reverse_connection_urls": null, "brokers": ["/broker/1"],
    "config": {"url": "https://x/", "port": "443"}, "display_name": "d",
    "metric_filters": [["deny", "^x$", ""]], "metric_limit": -1,
    "metrics": [{"name": "m", "status": "available", "tags": null, "type": "text",
                 "units": null, "result": "r"}],
    "notes": null, "period": 300, "status": "disabled", "tags": [],
    "target": "t", "timeout": 0.1, "type": "http", "_something_new": {"x": 1}
  })");
  ASSERT_TRUE(r.ok()) << r.status().message();
  const CheckBundle& b = *r;
  EXPECT_EQ(b.CID, "/check_bundle/3");
  EXPECT_EQ(b.LastModifedBy, "/user/4");
  ASSERT_TRUE(b.CheckUUIDs.has_value());
  EXPECT_TRUE(b.CheckUUIDs->empty());
  EXPECT_FALSE(b.ReverseConnectURLs.has_value());
  EXPECT_EQ(b.Config->at("port"), "443");
  EXPECT_EQ(b.MetricFilters->at(0).at(0), "deny");
  EXPECT_EQ(b.MetricLimit, -1);
  ASSERT_EQ(b.Metrics->size(), 1u);
  EXPECT_EQ((*b.Metrics)[0].Result, std::optional<std::string>("r"));
  EXPECT_FALSE((*b.Metrics)[0].Tags.has_value());
  EXPECT_FALSE((*b.Metrics)[0].Units.has_value());
  EXPECT_FALSE(b.Notes.has_value());
  EXPECT_EQ(b.Period, 300u);
  EXPECT_TRUE(b.Tags.has_value());
  // The f suffix matters: the decoded value is a float, and 0.1 rounded to float differs from 0.1
  // as a double, so comparing with a plain 0.1 would fail.
  EXPECT_EQ(b.Timeout, 0.1f);
  // The float goes back as it came.
  EXPECT_NE(Enc(b).find(R"("timeout":0.1,)"), std::string::npos);
}

// Decoding does not convert between kinds: a number for a text, a quoted number, a single text for
// a list, and a negative or fractional period are all errors. The last reply shows that a wrong
// kind inside a nested record fails the whole bundle.
TEST(CheckBundleRecordTest, DecodeFailures) {
  const char* replies[] = {
      R"({"config": {"port": 443}})",  R"({"period": -60})",   R"({"period": 60.5})",
      R"({"metric_limit": "5"})",      R"({"timeout": "10"})", R"({"brokers": "/broker/1"})",
      R"({"metrics": [{"name": 1}]})",
  };
  for (const char* reply : replies) {
    EXPECT_FALSE(json::Decode<CheckBundle>(reply).ok()) << reply;
  }
}

// The records treat empty members differently. A default Check writes every key, with false, "" or
// null, whereas a default Metric writes nothing at all.
TEST(CheckObjectRecordTest, Encodings) {
  EXPECT_EQ(Enc(Check{}), R"({"_active":false,"_broker":"","_check_bundle":"","_check_uuid":"",)"
                          R"("_cid":"","_details":null,"_reverse_urls":null})");
  Check c;
  c.Active = true;
  // Given as b then a, but expected as a then b: details are written in key order.
  c.Details = CheckDetails{{"b", "2"}, {"a", "1"}};
  c.ReverseURLs.emplace();
  EXPECT_EQ(Enc(c), R"({"_active":true,"_broker":"","_check_bundle":"","_check_uuid":"",)"
                    R"("_cid":"","_details":{"a":"1","b":"2"},"_reverse_urls":[]})");
  EXPECT_EQ(Enc(CheckBundleMetrics{}), R"({"metrics":null})");
  EXPECT_EQ(Enc(Metric{}), "{}");
  Metric m;
  m.Active = true;
  // An empty text that is set is still written, unlike the empty tag list below.
  m.Link = "";
  m.Notes = "n";
  m.Tags.emplace();  // empty list, left out
  m.Units = "";
  m.MetricName = "x";
  EXPECT_EQ(Enc(m), R"({"_active":true,"link":"","_metric_name":"x","notes":"n","units":""})");
  // Null leaves link unset, while "" stays a set, empty text, so the two remain distinct after
  // decoding.
  Result<Metric> back = json::Decode<Metric>(R"({"_check_tags":["a"],"link":null,"units":""})");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->CheckTags, (std::vector<std::string>{"a"}));
  EXPECT_FALSE(back->Link.has_value());
  EXPECT_EQ(back->Units, std::optional<std::string>(""));
}

// Each test gets its own fixture object, so the kept requests start empty. service_ must stay
// declared before client_: members are initialised in that order, and client_ is made from
// service_.
class CheckBundleEndpointTest : public ::testing::Test {
 protected:
  FakeService service_;
  std::shared_ptr<API> client_ = service_.Client();
};

TEST_F(CheckBundleEndpointTest, Requests) {
  // This one reply answers all the calls up to the next Reply.
  service_.Reply(200, R"({"_cid":"/check_bundle/12"})");
  // A bare number and a full CID lead to the same request, GET /check_bundle/12.
  ASSERT_TRUE(FetchCheckBundle(*client_, "12").ok());
  ASSERT_TRUE(FetchCheckBundle(*client_, "/check_bundle/12").ok());
  // The new bundle has no CID. The one in the reply, /check_bundle/12, reaches the returned
  // record, and the update and delete below take their path from it.
  CheckBundle fresh = NewCheckBundle();
  Result<CheckBundle> made = CreateCheckBundle(*client_, &fresh);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made->CID, "/check_bundle/12");
  ASSERT_TRUE(UpdateCheckBundle(*client_, &*made).ok());
  ASSERT_TRUE(DeleteCheckBundle(*client_, &*made).ok());
  ASSERT_TRUE(DeleteCheckBundleByCID(*client_, "13").ok());
  // A list call decodes an array, so the single object set above would not do here.
  service_.Reply(200, "[]");
  ASSERT_TRUE(FetchCheckBundles(*client_).ok());
  // The space is sent as a plus sign. The filter's values keep their given order, 2 before 1, and
  // precede the search term.
  SearchQueryType q = "a b";
  SearchFilterType f{{"f", {"2", "1"}}};
  ASSERT_TRUE(SearchCheckBundles(*client_, &q, &f).ok());
  EXPECT_THAT(
      service_.requests(),
      ElementsAre("GET /check_bundle/12", "GET /check_bundle/12", "POST /check_bundle",
                  "PUT /check_bundle/12", "DELETE /check_bundle/12", "DELETE /check_bundle/13",
                  "GET /check_bundle", "GET /check_bundle?f=2&f=1&search=a+b"));
  // Index 2 is the POST, after the two fetches. As fresh is encoded again here, this also shows
  // that creating did not write the new CID into the caller's record.
  EXPECT_EQ(service_.seen()[2].body, Enc(fresh));
}

// Bad arguments must be refused locally. An unset CID and an empty one are both reported as
// (none), and a null record as (nil).
TEST_F(CheckBundleEndpointTest, FailuresBeforeAnyRequest) {
  CheckBundle bare;
  // Fetching accepts a bare number, but updating takes the record's CID as it stands and refuses
  // this one.
  bare.CID = "12";
  // Each call is reduced to its Status, so that functions with different result types fit in one
  // table.
  struct Case {
    std::function<Status()> call;
    std::string message;
  };
  API& a = *client_;
  // The CIDs include near misses: the prefix without a number, with or without the slash, and
  // /check_bundle_metrics/1, which begins with the same text as a check bundle's CID but is
  // another kind.
  const Case cases[] = {
      {[&] { return FetchCheckBundle(a, std::nullopt).status(); },
       "invalid check bundle CID (none)"},
      {[&] { return FetchCheckBundle(a, "/check_bundle").status(); },
       "invalid check bundle CID (/check_bundle)"},
      {[&] { return FetchCheckBundle(a, "/check_bundle/").status(); },
       "invalid check bundle CID (/check_bundle/)"},
      {[&] { return FetchCheckBundle(a, "/check_bundle_metrics/1").status(); },
       "invalid check bundle CID (/check_bundle_metrics/1)"},
      {[&] { return UpdateCheckBundle(a, nullptr).status(); }, "invalid check bundle config (nil)"},
      {[&] { return UpdateCheckBundle(a, &bare).status(); }, "invalid check bundle CID (12)"},
      {[&] { return CreateCheckBundle(a, nullptr).status(); }, "invalid check bundle config (nil)"},
      {[&] { return DeleteCheckBundle(a, nullptr).status(); }, "invalid check bundle config (nil)"},
      {[&] { return DeleteCheckBundleByCID(a, "").status(); }, "invalid check bundle CID (none)"},
      {[&] { return FetchCheck(a, "/check_bundle/1").status(); },
       "invalid check CID (/check_bundle/1)"},
      {[&] { return FetchCheck(a, std::nullopt).status(); }, "invalid check CID (none)"},
      {[&] { return FetchCheckBundleMetrics(a, "").status(); },
       "invalid check bundle metrics CID (none)"},
      {[&] { return UpdateCheckBundleMetrics(a, nullptr).status(); },
       "invalid check bundle metrics config (nil)"},
      {[&] { return FetchMetric(a, "/metric_cluster/1").status(); },
       "invalid metric CID (/metric_cluster/1)"},
      {[&] { return UpdateMetric(a, nullptr).status(); }, "invalid metric config (nil)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call().message(), c.message);
  EXPECT_THAT(service_.requests(), IsEmpty());
}

TEST_F(CheckBundleEndpointTest, ContextsOfEveryMember) {
  // Makes every call in the table fail after its request was sent, so each message must be its own
  // context followed by the same ending.
  service_.Reply(404, "none");
  API& a = *client_;
  SearchQueryType q = "x";
  CheckBundle b;
  b.CID = "/check_bundle/1";
  CheckBundleMetrics cbm;
  cbm.CID = "/check_bundle_metrics/1";
  Metric m;
  m.CID = "/metric/1";
  struct Case {
    std::function<Status()> call;
    std::string context;
  };
  // A search with neither query nor filter acts as a plain list call: its context is "fetching
  // check bundles" and its request has no query string.
  const Case cases[] = {
      {[&] { return FetchCheckBundle(a, "1").status(); }, "fetching check bundle"},
      {[&] { return FetchCheckBundles(a).status(); }, "fetching check bundles"},
      {[&] { return UpdateCheckBundle(a, &b).status(); }, "updating check bundle"},
      {[&] { return CreateCheckBundle(a, &b).status(); }, "creating check bundle"},
      {[&] { return DeleteCheckBundleByCID(a, "1").status(); }, "deleting check bundle"},
      {[&] { return SearchCheckBundles(a, &q, nullptr).status(); }, "searching check bundles"},
      {[&] { return SearchCheckBundles(a, nullptr, nullptr).status(); }, "fetching check bundles"},
      {[&] { return FetchCheck(a, "1").status(); }, "fetching check"},
      {[&] { return FetchChecks(a).status(); }, "fetching checks"},
      {[&] { return SearchChecks(a, &q, nullptr).status(); }, "searching checks"},
      {[&] { return FetchCheckBundleMetrics(a, "1").status(); }, "fetching check bundle metrics"},
      {[&] { return UpdateCheckBundleMetrics(a, &cbm).status(); }, "updating check bundle metrics"},
      {[&] { return FetchMetric(a, "1").status(); }, "fetching metric"},
      {[&] { return FetchMetrics(a).status(); }, "fetching metrics"},
      {[&] { return UpdateMetric(a, &m).status(); }, "updating metric"},
      {[&] { return SearchMetrics(a, &q, nullptr).status(); }, "searching metrics"},
  };
  // The calls run here, not when the table is built, so the requests below follow the table's
  // order.
  for (const Case& c : cases) {
    EXPECT_EQ(c.call().message(), c.context + ": API response code 404: none");
  }
  // The bundle being created carries a CID, yet its POST still goes to /check_bundle.
  EXPECT_THAT(
      service_.requests(),
      ElementsAre("GET /check_bundle/1", "GET /check_bundle", "PUT /check_bundle/1",
                  "POST /check_bundle", "DELETE /check_bundle/1", "GET /check_bundle?search=x",
                  "GET /check_bundle", "GET /check/1", "GET /check", "GET /check?search=x",
                  "GET /check_bundle_metrics/1", "PUT /check_bundle_metrics/1", "GET /metric/1",
                  "GET /metric", "PUT /metric/1", "GET /metric?search=x"));

  // The request now succeeds, but metrics is an object instead of a list. The error starts with
  // "parsing", and just that prefix is compared, as the rest describes the decoding error.
  service_.Reply(200, R"({"metrics": {}})");
  EXPECT_THAT(FetchCheckBundle(a, "1").status().message(), StartsWith("parsing check bundle: "));
  EXPECT_THAT(FetchCheckBundleMetrics(a, "1").status().message(),
              StartsWith("parsing check bundle metrics: "));
  // Serves both kinds of call: a single record fails on the numeric _cid, and a list call fails on
  // getting an object instead of an array.
  service_.Reply(200, R"({"_cid": 1})");
  EXPECT_THAT(FetchCheck(a, "1").status().message(), StartsWith("parsing check: "));
  EXPECT_THAT(FetchMetric(a, "1").status().message(), StartsWith("parsing metric: "));
  EXPECT_THAT(FetchChecks(a).status().message(), StartsWith("parsing checks: "));
  EXPECT_THAT(SearchMetrics(a, &q, nullptr).status().message(), StartsWith("parsing metrics: "));
  service_.Reply(200, R"({"config": {"port": 1}})");
  // The service took the POST: its object may exist.
  EXPECT_THAT(CreateCheckBundle(a, &b).status().message(),
              StartsWith("creating check bundle: the service took the POST, but its reply did not "
                         "decode (parsing check bundle: "));
}

TEST_F(CheckBundleEndpointTest, DebugLines) {
  // A second client of the same fake service, with debug lines turned on; the requests of both are
  // kept in one place.
  std::shared_ptr<API> debug = service_.Client(true);
  service_.Reply(200, "{}");
  CheckBundleMetrics cbm;
  cbm.CID = "/check_bundle_metrics/1";
  Metric m;
  m.CID = "/metric/1";
  ASSERT_TRUE(FetchCheck(*debug, "1").ok());
  ASSERT_TRUE(UpdateCheckBundleMetrics(*debug, &cbm).ok());
  ASSERT_TRUE(UpdateMetric(*debug, &m).ok());
  service_.Reply(200, "[]");
  ASSERT_TRUE(FetchCheckBundles(*debug).ok());  // no debug line
  // The fetch logs what it received and the updates log what they send. The match is exact, so a
  // line from the list call would fail it.
  EXPECT_THAT(
      service_.debug_lines(),
      ElementsAre(
          "fetch check, received JSON: {}",
          R"(update check bundle metrics, sending JSON: {"_cid":"/check_bundle_metrics/1","metrics":null})",
          R"(update metric, sending JSON: {"_cid":"/metric/1"})"));
}

// The family's own lines carry whole bodies: their secrets are masked, on the way
// out and on the way back.
TEST_F(CheckBundleEndpointTest, DebugLinesMaskSecrets) {
  std::shared_ptr<API> debug = service_.Client(true);
  // The reply hides secrets in three ways: under a password key, inside a connection text, and
  // under a key with a reverse: prefix. The request built below adds a header and a password
  // within a URL.
  service_.Reply(200, R"({"_cid":"/check_bundle/1","config":{"auth_password":"pw1",)"
                      R"("dsn":"host=db password=pw2","reverse:secret_key":"rk3"}})");
  CheckBundle b = NewCheckBundle();
  // Indexing through an unset optional is undefined behaviour, so the map has to exist before the
  // two assignments.
  if (!b.Config) b.Config.emplace();
  (*b.Config)["header_Authorization"] = "Bearer pw4";
  (*b.Config)["url"] = "https://u:pw5@h/x";
  ASSERT_TRUE(CreateCheckBundle(*debug, &b).ok());
  ASSERT_TRUE(FetchCheckBundle(*debug, "1").ok());
  // Joined with line breaks, so that a match cannot span two debug lines.
  std::string all;
  for (const std::string& l : service_.debug_lines()) all += l + "\n";
  for (const char* secret : {"pw1", "pw2", "rk3", "pw4", "pw5"}) {
    EXPECT_THAT(all, Not(HasSubstr(secret))) << all;
  }
  // The absence checks above would also pass if nothing were logged, so these need the masked text
  // to be there. The header and URL come from the sent body and the dsn from the reply, which
  // covers both directions. In the URL and the dsn just the password is masked: user, host and
  // database stay readable.
  EXPECT_THAT(all, HasSubstr(R"("header_Authorization":"********")"));
  EXPECT_THAT(all, HasSubstr(R"("url":"https://u:********@h/x")"));
  EXPECT_THAT(all, HasSubstr(R"("dsn":"host=db password=********")"));
}

}  // namespace
}  // namespace api
