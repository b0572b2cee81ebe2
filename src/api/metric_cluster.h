// Metric clusters: named sets of metric queries, with the matching metrics the
// service adds on request. Records, their JSON form and the endpoint operations
// on "/metric_cluster".
//
// The two fetches take an extras selector: "metrics" asks for the matching
// metrics ("?extra=_matching_metrics"), "uuids" for the matching metrics by
// check UUID ("?extra=_matching_uuid_metrics"); any other text, the empty one
// included, asks for nothing and is no failure.
//
// Records are plain values; the operations return new records and never change
// the one given. Every failure comes back as a Status and no record with it.
// The operations keep no state and may run at once on one API.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

struct MetricQuery {
  std::string Query;
  std::string Type;
  static const json::Fields<MetricQuery>& JSONFields();
};

struct MetricCluster {
  std::string CID;
  std::string Description;
  std::optional<std::vector<std::string>> MatchingMetrics;
  std::optional<std::map<std::string, std::vector<std::string>>> MatchingUUIDMetrics;
  std::string Name;
  std::optional<std::vector<MetricQuery>> Queries;
  std::optional<std::vector<std::string>> Tags;
  static const json::Fields<MetricCluster>& JSONFields();
};

const Kind& MetricClusterKind();

Result<MetricCluster> FetchMetricCluster(API& a, const CIDType& cid, std::string_view extras);
Result<std::vector<MetricCluster>> FetchMetricClusters(API& a, std::string_view extras);
Result<MetricCluster> UpdateMetricCluster(API& a, const MetricCluster* cfg);
Result<MetricCluster> CreateMetricCluster(API& a, const MetricCluster* cfg);
Result<bool> DeleteMetricCluster(API& a, const MetricCluster* cfg);
Result<bool> DeleteMetricClusterByCID(API& a, const CIDType& cid);
// With nothing to search, FetchMetricClusters without extras.
Result<std::vector<MetricCluster>> SearchMetricClusters(API& a, const SearchQueryType* query,
                                                        const SearchFilterType* filter);

}  // namespace api
