// The metrics of one check bundle as an object of their own, addressed by their
// CID under "/check_bundle_metrics" (fetch by CID, update).
//
// Records are plain values owned by the caller. Failures come back as a Status
// (see api/endpoint.h); the operations may run from several threads at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/check_bundle.h"
#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

struct CheckBundleMetrics {
  std::string CID;
  std::optional<std::vector<CheckBundleMetric>> Metrics;

  static const json::Fields<CheckBundleMetrics>& JSONFields();
};

const Kind& CheckBundleMetricsKind();

Result<CheckBundleMetrics> FetchCheckBundleMetrics(API& a, const CIDType& cid);
// cfg may be null. Update uses cfg's own CID as it is (no completion).
Result<CheckBundleMetrics> UpdateCheckBundleMetrics(API& a, const CheckBundleMetrics* cfg);

}  // namespace api
