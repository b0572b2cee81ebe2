// Rule set groups: rule sets combined by formulas, with the contact groups to
// notify per severity. Records, their JSON form and the endpoint operations on
// "/rule_set_group".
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
#include "api/rule_set.h"

namespace api {

struct RuleSetGroupCondition {
  std::optional<std::vector<std::string>> MatchingSeverities;
  std::string RuleSetCID;
  static const json::Fields<RuleSetGroupCondition>& JSONFields();
};

struct RuleSetGroupFormula {
  OpenValue Expression;     // the provider stores a text
  OpenValue RaiseSeverity;  // stored as an integer, read back as a 64-bit float
  uint64_t Wait = 0;
  static const json::Fields<RuleSetGroupFormula>& JSONFields();
};

struct RuleSetGroup {
  std::string CID;
  std::optional<SeverityContactGroups> ContactGroups;
  std::optional<std::vector<RuleSetGroupFormula>> Formulas;
  std::string Name;
  std::optional<std::vector<RuleSetGroupCondition>> RuleSetConditions;
  std::optional<std::vector<std::string>> Tags;
  static const json::Fields<RuleSetGroup>& JSONFields();
};

// Update also wraps a failure to encode the record with "updating rule set group".
const Kind& RuleSetGroupKind();

Result<RuleSetGroup> FetchRuleSetGroup(API& a, const CIDType& cid);
Result<std::vector<RuleSetGroup>> FetchRuleSetGroups(API& a);
Result<RuleSetGroup> UpdateRuleSetGroup(API& a, const RuleSetGroup* cfg);
Result<RuleSetGroup> CreateRuleSetGroup(API& a, const RuleSetGroup* cfg);
Result<bool> DeleteRuleSetGroup(API& a, const RuleSetGroup* cfg);
Result<bool> DeleteRuleSetGroupByCID(API& a, const CIDType& cid);
Result<std::vector<RuleSetGroup>> SearchRuleSetGroups(API& a, const SearchQueryType* query,
                                                      const SearchFilterType* filter);

// Every field empty or absent.
RuleSetGroup NewRuleSetGroup();

}  // namespace api
