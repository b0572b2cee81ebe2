// Alerts the service raised: read-only records and the fetch and search
// operations on "/alert".
//
// Records are plain values; every failure comes back as a Status and no record
// with it. The operations keep no state and may run at once on one API.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

// Every field is filled by the service.
struct Alert {
  std::optional<std::string> AcknowledgementCID;
  std::string AlertURL;
  std::string BrokerCID;
  std::string CheckCID;
  std::string CheckName;
  std::string CID;
  std::optional<uint64_t> ClearedOn;
  std::optional<std::string> ClearedValue;
  std::optional<std::vector<std::string>> Maintenance;
  std::optional<std::string> MetricLinkURL;
  std::string MetricName;
  std::optional<std::string> MetricNotes;
  uint64_t OccurredOn = 0;
  std::string RuleSetCID;
  uint64_t Severity = 0;
  std::optional<std::vector<std::string>> Tags;
  std::string Value;
  static const json::Fields<Alert>& JSONFields();
};

const Kind& AlertKind();

Result<Alert> FetchAlert(API& a, const CIDType& cid);
Result<std::vector<Alert>> FetchAlerts(API& a);
Result<std::vector<Alert>> SearchAlerts(API& a, const SearchQueryType* query,
                                        const SearchFilterType* filter);

}  // namespace api
