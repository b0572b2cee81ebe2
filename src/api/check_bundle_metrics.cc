/*
 * Reads and updates the metrics of one check bundle as a separate object, reusing the
 * CheckBundleMetric record but with a Kind and path of its own.
 */
#include "api/check_bundle_metrics.h"

namespace api {

const json::Fields<CheckBundleMetrics>& CheckBundleMetrics::JSONFields() {
  using json::Member;
  // "metrics" has no omit flag, so its key is written even when the list is empty.
  static const json::Fields<CheckBundleMetrics> f{
      Member("_cid", &CheckBundleMetrics::CID, json::kOmitEmpty),
      Member("metrics", &CheckBundleMetrics::Metrics),
  };
  return f;
}

const Kind& CheckBundleMetricsKind() {
  // No plural: the kind has no fetch all or search.
  static const Kind k =
      Kind::Family("check bundle metrics", "check bundle metrics", "/check_bundle_metrics");
  return k;
}

Result<CheckBundleMetrics> FetchCheckBundleMetrics(API& a, const CIDType& cid) {
  return endpoint::Fetch<CheckBundleMetrics>(a, CheckBundleMetricsKind(), cid);
}

Result<CheckBundleMetrics> UpdateCheckBundleMetrics(API& a, const CheckBundleMetrics* cfg) {
  // The record type is deduced from cfg, which is passed on unchecked.
  return endpoint::Update(a, CheckBundleMetricsKind(), cfg);
}

}  // namespace api
