// Metrics as the service lists them, under "/metric" (fetch by CID, fetch all,
// update, search).
//
// Records are plain values owned by the caller. Failures come back as a Status
// (see api/endpoint.h); the operations may run from several threads at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

struct Metric {
  bool Active = false;
  bool CheckActive = false;
  std::string CheckBundleCID;
  std::string CheckCID;
  std::optional<std::vector<std::string>> CheckTags;
  std::string CheckUUID;
  std::string CID;
  std::string Histogram;
  std::optional<std::string> Link;
  std::string MetricName;
  std::string MetricType;
  std::optional<std::string> Notes;
  std::optional<std::vector<std::string>> Tags;
  std::optional<std::string> Units;

  static const json::Fields<Metric>& JSONFields();
};

const Kind& MetricKind();

Result<Metric> FetchMetric(API& a, const CIDType& cid);
Result<std::vector<Metric>> FetchMetrics(API& a);
// cfg may be null. Update uses cfg's own CID as it is (no completion).
Result<Metric> UpdateMetric(API& a, const Metric* cfg);
Result<std::vector<Metric>> SearchMetrics(API& a, const SearchQueryType* query,
                                          const SearchFilterType* filter);

}  // namespace api
