/*
 * Maps alert records to JSON and serves the read operations on "/alert". Fetch, fetch-all and
 * search each pass AlertKind to an endpoint template, which returns the decoded records or a
 * failure status; nothing here writes an alert back.
 */
#include "api/alert.h"

namespace api {

using json::kOmitAbsent;
using json::kOmitEmpty;
using json::Member;

const json::Fields<Alert>& Alert::JSONFields() {
  using R = Alert;
  // The omit flag does not follow from a member being optional. Optional single values such as
  // ClearedOn use kOmitAbsent, while the optional lists Maintenance and Tags use kOmitEmpty, so
  // choose the flag deliberately when adding a member.
  static const json::Fields<R> f{
      Member("_acknowledgement", &R::AcknowledgementCID, kOmitAbsent),
      Member("_alert_url", &R::AlertURL, kOmitEmpty),
      Member("_broker", &R::BrokerCID, kOmitEmpty),
      Member("_check", &R::CheckCID, kOmitEmpty),
      Member("_check_name", &R::CheckName, kOmitEmpty),
      Member("_cid", &R::CID, kOmitEmpty),
      Member("_cleared_on", &R::ClearedOn, kOmitAbsent),
      Member("_cleared_value", &R::ClearedValue, kOmitAbsent),
      Member("_maintenance", &R::Maintenance, kOmitEmpty),
      Member("_metric_link", &R::MetricLinkURL, kOmitAbsent),
      Member("_metric_name", &R::MetricName, kOmitEmpty),
      Member("_metric_notes", &R::MetricNotes, kOmitAbsent),
      Member("_occurred_on", &R::OccurredOn, kOmitEmpty),
      Member("_rule_set", &R::RuleSetCID, kOmitEmpty),
      Member("_severity", &R::Severity, kOmitEmpty),
      Member("_tags", &R::Tags, kOmitEmpty),
      Member("_value", &R::Value, kOmitEmpty),
  };
  return f;
}

const Kind& AlertKind() {
  // Family's result is used unchanged, so no lambda is needed to adjust it first.
  static const Kind k = Kind::Family("alert", "alerts", "/alert");
  return k;
}

Result<Alert> FetchAlert(API& a, const CIDType& cid) {
  return endpoint::Fetch<Alert>(a, AlertKind(), cid);
}

Result<std::vector<Alert>> FetchAlerts(API& a) { return endpoint::FetchAll<Alert>(a, AlertKind()); }

Result<std::vector<Alert>> SearchAlerts(API& a, const SearchQueryType* query,
                                        const SearchFilterType* filter) {
  return endpoint::Search<Alert>(a, AlertKind(), query, filter);
}

}  // namespace api
