// Maintenance windows: spans of Unix time during which an account, a check, a
// rule set or a host is under maintenance for chosen severities. Records, their
// JSON form and the endpoint operations on "/maintenance".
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

struct Maintenance {
  std::string CID;
  std::string Item;  // a CID or a host name
  std::string Notes;
  OpenValue Severities;  // the provider stores a list of texts; null is absent
  uint64_t Start = 0;    // Unix seconds
  uint64_t Stop = 0;     // Unix seconds
  std::optional<std::vector<std::string>> Tags;
  std::string Type;  // "account", "check", "rule_set" or "host"
  static const json::Fields<Maintenance>& JSONFields();
};

// A failed fetch reads "fetching maitenance window: ..."; the text is kept as it
// has always read, since callers may match on it.
const Kind& MaintenanceKind();

Result<Maintenance> FetchMaintenanceWindow(API& a, const CIDType& cid);
Result<std::vector<Maintenance>> FetchMaintenanceWindows(API& a);
Result<Maintenance> UpdateMaintenanceWindow(API& a, const Maintenance* cfg);
Result<Maintenance> CreateMaintenanceWindow(API& a, const Maintenance* cfg);
Result<bool> DeleteMaintenanceWindow(API& a, const Maintenance* cfg);
Result<bool> DeleteMaintenanceWindowByCID(API& a, const CIDType& cid);
Result<std::vector<Maintenance>> SearchMaintenanceWindows(API& a, const SearchQueryType* query,
                                                          const SearchFilterType* filter);

// Every field empty or absent; encodes as {}.
Maintenance NewMaintenanceWindow();

}  // namespace api
