// Checks: one instance of a check bundle on one collector, read only, reached
// through "/check" (fetch by CID, fetch all, search).
//
// Records are plain values owned by the caller. Failures come back as a Status
// (see api/endpoint.h); the operations may run from several threads at once.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/check_bundle.h"
#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

// What the collector reports about the check: key to text.
using CheckDetails = std::map<Key, std::string>;

struct Check {
  bool Active = false;
  std::string BrokerCID;
  std::string CheckBundleCID;
  std::string CheckUUID;
  std::string CID;
  std::optional<CheckDetails> Details;
  std::optional<std::vector<std::string>> ReverseURLs;

  static const json::Fields<Check>& JSONFields();
};

const Kind& CheckKind();

Result<Check> FetchCheck(API& a, const CIDType& cid);
Result<std::vector<Check>> FetchChecks(API& a);
Result<std::vector<Check>> SearchChecks(API& a, const SearchQueryType* query,
                                        const SearchFilterType* filter);

}  // namespace api
