/*
 * Ties rule set groups, with their nested conditions and formulas, to JSON keys and forwards each
 * operation to the shared endpoint functions with one Kind. Each nested type has its own field
 * table, separate from that of the group. The tables and the Kind are built on first use and stay
 * constant, so calls share no changing state here.
 */
#include "api/rule_set_group.h"

namespace api {

using json::kOmitEmpty;
using json::Member;

const json::Fields<RuleSetGroupCondition>& RuleSetGroupCondition::JSONFields() {
  using R = RuleSetGroupCondition;
  // RuleSetCID is written under "rule_set": a condition refers to a rule set by its CID and does
  // not contain the record.
  static const json::Fields<R> f{
      Member("matching_severities", &R::MatchingSeverities),
      Member("rule_set", &R::RuleSetCID),
  };
  return f;
}

const json::Fields<RuleSetGroupFormula>& RuleSetGroupFormula::JSONFields() {
  using R = RuleSetGroupFormula;
  static const json::Fields<R> f{
      Member("expression", &R::Expression),
      Member("raise_severity", &R::RaiseSeverity),
      Member("wait", &R::Wait),
  };
  return f;
}

const json::Fields<RuleSetGroup>& RuleSetGroup::JSONFields() {
  using R = RuleSetGroup;
  // Only the CID has an omission rule, so a group not yet created can go without one.
  static const json::Fields<R> f{
      Member("_cid", &R::CID, kOmitEmpty),
      Member("contact_groups", &R::ContactGroups),
      Member("formulas", &R::Formulas),
      Member("name", &R::Name),
      Member("rule_set_conditions", &R::RuleSetConditions),
      Member("tags", &R::Tags),
  };
  return f;
}

const Kind& RuleSetGroupKind() {
  static const Kind k = [] {
    Kind k = Kind::Family("rule set group", "rule set groups", "/rule_set_group");
    // Has to be set inside the lambda, since the finished Kind is const.
    k.update_encode_with_context = true;
    return k;
  }();
  return k;
}

Result<RuleSetGroup> FetchRuleSetGroup(API& a, const CIDType& cid) {
  return endpoint::Fetch<RuleSetGroup>(a, RuleSetGroupKind(), cid);
}

Result<std::vector<RuleSetGroup>> FetchRuleSetGroups(API& a) {
  return endpoint::FetchAll<RuleSetGroup>(a, RuleSetGroupKind());
}

Result<RuleSetGroup> UpdateRuleSetGroup(API& a, const RuleSetGroup* cfg) {
  return endpoint::Update(a, RuleSetGroupKind(), cfg);
}

Result<RuleSetGroup> CreateRuleSetGroup(API& a, const RuleSetGroup* cfg) {
  return endpoint::Create(a, RuleSetGroupKind(), cfg);
}

// Takes the whole record; a caller that has only the CID uses DeleteRuleSetGroupByCID.
Result<bool> DeleteRuleSetGroup(API& a, const RuleSetGroup* cfg) {
  return endpoint::Delete(a, RuleSetGroupKind(), cfg);
}

Result<bool> DeleteRuleSetGroupByCID(API& a, const CIDType& cid) {
  return endpoint::DeleteByCID(a, RuleSetGroupKind(), cid);
}

Result<std::vector<RuleSetGroup>> SearchRuleSetGroups(API& a, const SearchQueryType* query,
                                                      const SearchFilterType* filter) {
  return endpoint::Search<RuleSetGroup>(a, RuleSetGroupKind(), query, filter);
}

// Formulas and RuleSetConditions are absent at first, so each needs a vector assigned before
// entries can be added.
RuleSetGroup NewRuleSetGroup() { return RuleSetGroup{}; }

}  // namespace api
