/*
 * Connects OutlierReport to the shared endpoint templates: the table below fixes its JSON form,
 * and OutlierReportKind names the family and its path. Each operation is a single call that
 * forwards its arguments, so behaviour common to all record families is changed in the templates
 * and not here.
 */
#include "api/outlier_report.h"

namespace api {

using json::kOmitEmpty;
using json::Member;

const json::Fields<OutlierReport>& OutlierReport::JSONFields() {
  using R = OutlierReport;
  // A report with only Title set to "x" encodes as {"title":"x"}; a Created of 0 is left out, not
  // sent as a time. MetricClusterCID travels under "metric_cluster", without the CID suffix of the
  // member.
  static const json::Fields<R> f{
      Member("_cid", &R::CID, kOmitEmpty),
      Member("config", &R::Config, kOmitEmpty),
      Member("_created", &R::Created, kOmitEmpty),
      Member("_created_by", &R::CreatedBy, kOmitEmpty),
      Member("_last_modified", &R::LastModified, kOmitEmpty),
      Member("_last_modified_by", &R::LastModifiedBy, kOmitEmpty),
      Member("metric_cluster", &R::MetricClusterCID, kOmitEmpty),
      Member("tags", &R::Tags, kOmitEmpty),
      Member("title", &R::Title, kOmitEmpty),
  };
  return f;
}

const Kind& OutlierReportKind() {
  // The singular and plural names and the path prefix are what set this family apart from the
  // others. The static lives until the program ends, so the returned reference can be kept.
  static const Kind k = Kind::Family("outlier report", "outlier reports", "/outlier_report");
  return k;
}

Result<OutlierReport> FetchOutlierReport(API& a, const CIDType& cid) {
  return endpoint::Fetch<OutlierReport>(a, OutlierReportKind(), cid);
}

Result<std::vector<OutlierReport>> FetchOutlierReports(API& a) {
  return endpoint::FetchAll<OutlierReport>(a, OutlierReportKind());
}

// The template takes the record type from cfg, and the result is a separate record; cfg is const
// and keeps its old contents after a successful update.
Result<OutlierReport> UpdateOutlierReport(API& a, const OutlierReport* cfg) {
  return endpoint::Update(a, OutlierReportKind(), cfg);
}

Result<OutlierReport> CreateOutlierReport(API& a, const OutlierReport* cfg) {
  return endpoint::Create(a, OutlierReportKind(), cfg);
}

Result<bool> DeleteOutlierReport(API& a, const OutlierReport* cfg) {
  return endpoint::Delete(a, OutlierReportKind(), cfg);
}

Result<bool> DeleteOutlierReportByCID(API& a, const CIDType& cid) {
  return endpoint::DeleteByCID(a, OutlierReportKind(), cid);
}

Result<std::vector<OutlierReport>> SearchOutlierReports(API& a, const SearchQueryType* query,
                                                        const SearchFilterType* filter) {
  return endpoint::Search<OutlierReport>(a, OutlierReportKind(), query, filter);
}

}  // namespace api
