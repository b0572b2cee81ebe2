// Outlier reports: a metric cluster watched for outliers. Records, their JSON
// form and the endpoint operations on "/outlier_report".
//
// Records are plain values; the operations return new records and never change
// the one given. Every failure comes back as a Status and no record with it.
// The operations keep no state and may run at once on one API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

// Every member is left out when empty.
struct OutlierReport {
  std::string CID;
  std::string Config;
  uint64_t Created = 0;
  std::string CreatedBy;
  uint64_t LastModified = 0;
  std::string LastModifiedBy;
  std::string MetricClusterCID;
  std::optional<std::vector<std::string>> Tags;
  std::string Title;
  static const json::Fields<OutlierReport>& JSONFields();
};

const Kind& OutlierReportKind();

Result<OutlierReport> FetchOutlierReport(API& a, const CIDType& cid);
Result<std::vector<OutlierReport>> FetchOutlierReports(API& a);
Result<OutlierReport> UpdateOutlierReport(API& a, const OutlierReport* cfg);
Result<OutlierReport> CreateOutlierReport(API& a, const OutlierReport* cfg);
Result<bool> DeleteOutlierReport(API& a, const OutlierReport* cfg);
Result<bool> DeleteOutlierReportByCID(API& a, const CIDType& cid);
Result<std::vector<OutlierReport>> SearchOutlierReports(API& a, const SearchQueryType* query,
                                                        const SearchFilterType* filter);

}  // namespace api
