// Check bundles: the service's record of one check (what the check resource
// creates, reads, updates and deletes), its metrics and its configuration map,
// and the seven endpoint operations on "/check_bundle".
//
// Records are plain values owned by the caller; the operations never change a
// record they are given and return new ones decoded from the service's reply.
// Failures come back as a Status (see api/endpoint.h); the operations may run
// from several threads at once on one API.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

// A configuration key name of a check bundle; the check-type translators write them.
using Key = std::string;

// A check bundle's configuration: key to text, written in byte order of the keys.
using CheckBundleConfig = std::map<Key, std::string>;

// One metric of a check bundle.
struct CheckBundleMetric {
  std::string Name;
  std::optional<std::string> Result;
  std::string Status;  // "active" or "available"
  std::optional<std::vector<std::string>> Tags;
  std::string Type;
  std::optional<std::string> Units;

  static const json::Fields<CheckBundleMetric>& JSONFields();
};

// One check of the service. Members whose keys begin with "_" are filled by the service.
struct CheckBundle {
  std::optional<std::vector<std::string>> Brokers;  // CIDs of the collectors that run it
  std::optional<std::vector<std::string>> Checks;
  std::optional<std::vector<std::string>> CheckUUIDs;
  std::string CID;
  std::optional<CheckBundleConfig> Config;
  uint64_t Created = 0;
  std::string DisplayName;
  std::string LastModifedBy;  // spelled as the service spells its key
  uint64_t LastModified = 0;
  std::optional<std::vector<std::vector<std::string>>> MetricFilters;
  int64_t MetricLimit = 0;
  std::optional<std::vector<CheckBundleMetric>> Metrics;
  std::optional<std::string> Notes;
  uint64_t Period = 0;
  std::optional<std::vector<std::string>> ReverseConnectURLs;
  std::string Status;
  std::optional<std::vector<std::string>> Tags;
  std::string Target;
  float Timeout = 0;
  std::string Type;

  static const json::Fields<CheckBundle>& JSONFields();
};

const Kind& CheckBundleKind();

// The template of a new check: an empty configuration map, metric limit -1,
// period 60, timeout 10, status "active", everything else empty.
CheckBundle NewCheckBundle();

Result<CheckBundle> FetchCheckBundle(API& a, const CIDType& cid);
Result<std::vector<CheckBundle>> FetchCheckBundles(API& a);
// cfg may be null. Update uses cfg's own CID as it is (no completion).
Result<CheckBundle> UpdateCheckBundle(API& a, const CheckBundle* cfg);
Result<CheckBundle> CreateCheckBundle(API& a, const CheckBundle* cfg);
Result<bool> DeleteCheckBundle(API& a, const CheckBundle* cfg);
Result<bool> DeleteCheckBundleByCID(API& a, const CIDType& cid);
// query and filter may be null; with nothing to search this is FetchCheckBundles.
Result<std::vector<CheckBundle>> SearchCheckBundles(API& a, const SearchQueryType* query,
                                                    const SearchFilterType* filter);

}  // namespace api
