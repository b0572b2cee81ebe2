/*
 * Checks the JSON form of metric clusters and the exact request lines that fetch, list and search
 * produce. Each endpoint test gets its own fake service and client from the fixture, scripts a
 * reply where it needs one, makes its calls and then compares the recorded requests in order.
 * Because that comparison covers the whole list, a stray or missing request fails the test too.
 */
#include "api/metric_cluster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "endpoint_test_util.h"
#include "record_test_util.h"

namespace api {
namespace {

using ::api::testing::FakeService;
using ::api::testing::MustDecode;
using ::api::testing::MustEncode;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Unset queries and tags are written as null and emptied ones as [], while an unset _cid and unset
// matching lists are left out.
TEST(MetricClusterRecord, Encodings) {
  MetricCluster empty_lists;
  empty_lists.Queries.emplace();
  empty_lists.Tags.emplace();
  EXPECT_EQ(MustEncode(MetricCluster{}),
            R"({"description":"","name":"","queries":null,"tags":null})");
  EXPECT_EQ(MustEncode(empty_lists), R"({"description":"","name":"","queries":[],"tags":[]})");

  // Encodings are compared as text, so the keys here must stand in the order the encoder writes
  // them.
  const std::string full =
      R"({"_cid":"/metric_cluster/12","description":"d","_matching_metrics":["a","b"],)"
      R"("_matching_uuid_metrics":{"u1":["m1"],"u2":[]},"name":"n",)"
      R"("queries":[{"query":"*duration*","type":"average"}],"tags":["a:b"]})";
  MetricCluster mc = MustDecode<MetricCluster>(full);
  EXPECT_THAT(*mc.MatchingMetrics, ElementsAre("a", "b"));
  EXPECT_THAT(mc.MatchingUUIDMetrics->at("u1"), ElementsAre("m1"));
  EXPECT_EQ(MustEncode(mc), full);
}

class MetricClusterEndpointTest : public ::testing::Test {
 protected:
  // Must be declared before client_, whose initializer calls it; members are built in declaration
  // order.
  FakeService service_;
  std::shared_ptr<API> client_ = service_.Client();
};

TEST_F(MetricClusterEndpointTest, ExtrasChooseTheQuery) {
  service_.Reply(200, R"({"_cid":"/metric_cluster/12","_matching_metrics":["m"]})");
  // The match is exact: "Metrics" in another case and "metrics " with a trailing space add no
  // query, the same as an empty string.
  for (const char* extras : {"metrics", "uuids", "Metrics", "", "metrics "}) {
    Result<MetricCluster> r = FetchMetricCluster(*client_, "12", extras);
    ASSERT_TRUE(r.ok()) << extras << ": " << r.status().message();
  }
  Result<MetricCluster> r = FetchMetricCluster(*client_, "12", "metrics");
  ASSERT_TRUE(r.ok());
  EXPECT_THAT(*r->MatchingMetrics, ElementsAre("m"));
  EXPECT_THAT(
      service_.requests(),
      ElementsAre("GET /metric_cluster/12?extra=_matching_metrics",
                  "GET /metric_cluster/12?extra=_matching_uuid_metrics", "GET /metric_cluster/12",
                  "GET /metric_cluster/12", "GET /metric_cluster/12",
                  "GET /metric_cluster/12?extra=_matching_metrics"));
}

TEST_F(MetricClusterEndpointTest, CIDsFromOutsideCannotAddAQuery) {
  // The ? and = inside the CID are escaped to %3F and %3D, so they stay part of the path. The
  // empty CID that follows is refused before sending, which is why one request is recorded.
  ASSERT_TRUE(FetchMetricCluster(*client_, "12?extra=_matching_metrics", "").ok());
  Result<MetricCluster> none = FetchMetricCluster(*client_, "", "metrics");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.status().message(), "invalid metric cluster CID (none)");
  EXPECT_THAT(service_.requests(),
              ElementsAre("GET /metric_cluster/12%3Fextra%3D_matching_metrics"));
}

TEST_F(MetricClusterEndpointTest, FetchAllAndSearch) {
  service_.Reply(200, "[]");
  ASSERT_TRUE(FetchMetricClusters(*client_, "uuids").ok());
  ASSERT_TRUE(FetchMetricClusters(*client_, "other").ok());
  // With neither query nor filter, search sends the same request as a plain list.
  ASSERT_TRUE(SearchMetricClusters(*client_, nullptr, nullptr).ok());
  // Filter values keep the order given, 2 before 1, and come ahead of the search term, whose space
  // is sent as +.
  SearchFilterType filter{{"f", {"2", "1"}}};
  SearchQueryType query = "a b";
  ASSERT_TRUE(SearchMetricClusters(*client_, &query, &filter).ok());
  EXPECT_THAT(service_.requests(),
              ElementsAre("GET /metric_cluster?extra=_matching_uuid_metrics", "GET /metric_cluster",
                          "GET /metric_cluster", "GET /metric_cluster?f=2&f=1&search=a+b"));

  service_.Reply(404, "none");
  Result<std::vector<MetricCluster>> failed = FetchMetricClusters(*client_, "metrics");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.status().message(), "fetching metric clusters: API response code 404: none");
  // An object where an array is expected: the status passes and parsing fails.
  service_.Reply(200, "{}");
  failed = FetchMetricClusters(*client_, "");
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.status().message(), StartsWith("parsing metric clusters: "));
}

TEST_F(MetricClusterEndpointTest, FetchWritesTheDebugLine) {
  std::shared_ptr<API> debug = service_.Client(/*debug=*/true);
  service_.Reply(200, R"({"name":"n"})");
  ASSERT_TRUE(FetchMetricCluster(*debug, "12", "uuids").ok());
  EXPECT_THAT(service_.debug_lines(),
              ElementsAre(R"(fetch metric cluster, received JSON: {"name":"n"})"));
}

}  // namespace
}  // namespace api
