// Rule sets: the alerting rules on one check's metric (or on the metrics that
// match a pattern) with the contact groups to notify per severity. Records,
// their JSON form and the endpoint operations on "/rule_set".
//
// Records are plain values; the operations return new records and never change
// the one given. Every failure comes back as a Status and no record with it.
// The operations keep no state and may run at once on one API.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

// Severity to the contact group CIDs notified for it; written with the
// severities as decimal text keys, in text order.
using SeverityContactGroups = SeverityMap<std::optional<std::vector<std::string>>>;

struct RuleSetRule {
  std::string Criteria;  // "on absence", "min value", "does not match", ...
  uint64_t Severity = 0;
  OpenValue Value;    // a text or a number; numbers come back as 64-bit floats
  uint64_t Wait = 0;  // minutes before the contact groups are notified
  uint64_t WindowingDuration = 0;
  std::optional<std::string> WindowingFunction;
  static const json::Fields<RuleSetRule>& JSONFields();
};

struct RuleSet {
  std::string CID;
  std::string Host;
  std::string CheckCID;
  std::optional<SeverityContactGroups> ContactGroups;
  std::optional<std::string> Derive;
  std::string Filter;
  std::optional<std::string> Link;
  std::string MetricName;
  std::string MetricPattern;
  std::optional<std::vector<std::string>> MetricTags;
  std::string MetricType;  // "numeric" or "text"
  std::string Name;
  std::optional<std::string> Notes;
  std::optional<std::string> Parent;
  std::optional<std::vector<RuleSetRule>> Rules;
  std::optional<std::vector<std::string>> Tags;
  static const json::Fields<RuleSet>& JSONFields();
};

const Kind& RuleSetKind();

Result<RuleSet> FetchRuleSet(API& a, const CIDType& cid);
Result<std::vector<RuleSet>> FetchRuleSets(API& a);
Result<RuleSet> UpdateRuleSet(API& a, const RuleSet* cfg);
Result<RuleSet> CreateRuleSet(API& a, const RuleSet* cfg);
Result<bool> DeleteRuleSet(API& a, const RuleSet* cfg);
Result<bool> DeleteRuleSetByCID(API& a, const CIDType& cid);
Result<std::vector<RuleSet>> SearchRuleSets(API& a, const SearchQueryType* query,
                                            const SearchFilterType* filter);

// Every field empty or absent; the caller fills the severity map and the rules.
RuleSet NewRuleSet();

}  // namespace api
