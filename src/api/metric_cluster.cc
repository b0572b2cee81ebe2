/*
 * Describes clusters and their queries in JSON and runs the operations on them. Update, create,
 * delete and search go straight to the shared endpoint templates with MetricClusterKind. The two
 * fetches build their own path instead, because the extras selector has to become a query string
 * behind it, and then use the lower-level request and decode helpers.
 */
#include "api/metric_cluster.h"

namespace api {

using json::kOmitEmpty;
using json::Member;

namespace {

// "?extra=..." for the two known selectors, else nothing.
std::string ExtrasQuery(std::string_view extras) {
  // The match is exact and case-sensitive: "uuids" gives "?extra=_matching_uuid_metrics", while
  // "UUIDs" gives an empty string. The result brings its own "?", so it may only be appended to a
  // path that has no query yet.
  std::string value;
  if (extras == "metrics") {
    value = "_matching_metrics";
  } else if (extras == "uuids") {
    value = "_matching_uuid_metrics";
  } else {
    return "";
  }
  return "?" + endpoint::EncodeQuery({{"extra", {value}}});
}

}  // namespace

const json::Fields<MetricQuery>& MetricQuery::JSONFields() {
  using R = MetricQuery;
  static const json::Fields<R> f{
      Member("query", &R::Query),
      Member("type", &R::Type),
  };
  return f;
}

const json::Fields<MetricCluster>& MetricCluster::JSONFields() {
  using R = MetricCluster;
  // Only the CID and the two matching sets, which the service fills in, are dropped when empty.
  // Description, name, queries and tags carry no omit option, so adding one would change what an
  // update sends for a cleared field.
  static const json::Fields<R> f{
      Member("_cid", &R::CID, kOmitEmpty),
      Member("description", &R::Description),
      Member("_matching_metrics", &R::MatchingMetrics, kOmitEmpty),
      Member("_matching_uuid_metrics", &R::MatchingUUIDMetrics, kOmitEmpty),
      Member("name", &R::Name),
      Member("queries", &R::Queries),
      Member("tags", &R::Tags),
  };
  return f;
}

const Kind& MetricClusterKind() {
  static const Kind k = Kind::Family("metric cluster", "metric clusters", "/metric_cluster");
  return k;
}

Result<MetricCluster> FetchMetricCluster(API& a, const CIDType& cid, std::string_view extras) {
  const Kind& k = MetricClusterKind();
  // The CID becomes a path before the extras are added, so the query text never takes part in
  // reading the CID. A CID that yields no path returns its error here, before any request goes
  // out.
  QV_ASSIGN_OR_RETURN(std::string path, endpoint::PathOfGivenCID(k, cid));
  return endpoint::FetchPath<MetricCluster>(a, k, path + ExtrasQuery(extras));
}

Result<std::vector<MetricCluster>> FetchMetricClusters(API& a, std::string_view extras) {
  const Kind& k = MetricClusterKind();
  // Spells out the request and the decoding because the shared FetchAll takes no query. The Kind's
  // own context and list-parsing texts are passed along to keep the errors in the family's
  // wording.
  QV_ASSIGN_OR_RETURN(std::string body, endpoint::Request(a, "GET", k.prefix + ExtrasQuery(extras),
                                                          "", k.fetch_all_context));
  return endpoint::DecodeReply<std::vector<MetricCluster>>(body, k.parse_list);
}

Result<MetricCluster> UpdateMetricCluster(API& a, const MetricCluster* cfg) {
  return endpoint::Update(a, MetricClusterKind(), cfg);
}

Result<MetricCluster> CreateMetricCluster(API& a, const MetricCluster* cfg) {
  return endpoint::Create(a, MetricClusterKind(), cfg);
}

Result<bool> DeleteMetricCluster(API& a, const MetricCluster* cfg) {
  return endpoint::Delete(a, MetricClusterKind(), cfg);
}

Result<bool> DeleteMetricClusterByCID(API& a, const CIDType& cid) {
  return endpoint::DeleteByCID(a, MetricClusterKind(), cid);
}

// With nothing to search the family's fetch all runs, which is FetchMetricClusters
// without extras.
Result<std::vector<MetricCluster>> SearchMetricClusters(API& a, const SearchQueryType* query,
                                                        const SearchFilterType* filter) {
  return endpoint::Search<MetricCluster>(a, MetricClusterKind(), query, filter);
}

}  // namespace api
