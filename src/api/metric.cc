/*
 * Gives Metric its JSON names and passes MetricKind to the shared endpoint templates for fetching,
 * updating and searching. The functions add no checks of their own, so whatever the template
 * returns, record or error, reaches the caller unchanged.
 */
#include "api/metric.h"

namespace api {

const json::Fields<Metric>& Metric::JSONFields() {
  using json::kOmitEmpty;
  using json::Member;
  // These keys, not the member names, are the wire form: CheckBundleCID travels as
  // "_check_bundle". Link, Notes and Units are optional texts, so a record can tell a missing
  // value from an empty one, which the plain strings cannot.
  static const json::Fields<Metric> f{
      Member("_active", &Metric::Active, kOmitEmpty),
      Member("_check_active", &Metric::CheckActive, kOmitEmpty),
      Member("_check_bundle", &Metric::CheckBundleCID, kOmitEmpty),
      Member("_check", &Metric::CheckCID, kOmitEmpty),
      Member("_check_tags", &Metric::CheckTags, kOmitEmpty),
      Member("_check_uuid", &Metric::CheckUUID, kOmitEmpty),
      Member("_cid", &Metric::CID, kOmitEmpty),
      Member("_histogram", &Metric::Histogram, kOmitEmpty),
      Member("link", &Metric::Link, kOmitEmpty),
      Member("_metric_name", &Metric::MetricName, kOmitEmpty),
      Member("_metric_type", &Metric::MetricType, kOmitEmpty),
      Member("notes", &Metric::Notes, kOmitEmpty),
      Member("tags", &Metric::Tags, kOmitEmpty),
      Member("units", &Metric::Units, kOmitEmpty),
  };
  return f;
}

const Kind& MetricKind() {
  static const Kind k = Kind::Family("metric", "metrics", "/metric");
  return k;
}

Result<Metric> FetchMetric(API& a, const CIDType& cid) {
  return endpoint::Fetch<Metric>(a, MetricKind(), cid);
}

Result<std::vector<Metric>> FetchMetrics(API& a) {
  return endpoint::FetchAll<Metric>(a, MetricKind());
}

// The record type is deduced from cfg here; the fetches and the search must name it, as none of
// their arguments carries it.
Result<Metric> UpdateMetric(API& a, const Metric* cfg) {
  return endpoint::Update(a, MetricKind(), cfg);
}

Result<std::vector<Metric>> SearchMetrics(API& a, const SearchQueryType* query,
                                          const SearchFilterType* filter) {
  return endpoint::Search<Metric>(a, MetricKind(), query, filter);
}

}  // namespace api
