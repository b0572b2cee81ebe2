/*
 * Ties the rule set records to their JSON keys and forwards each operation to the shared endpoint
 * functions together with one Kind for "/rule_set". The field tables say how a record is read and
 * written, and the Kind supplies the names and the path. All of them are built on first use and
 * not changed later, so the operations share no mutable state here.
 */
#include "api/rule_set.h"

namespace api {

using json::kOmitAbsent;
using json::kOmitEmpty;
using json::Member;

const json::Fields<RuleSetRule>& RuleSetRule::JSONFields() {
  using R = RuleSetRule;
  static const json::Fields<R> f{
      Member("criteria", &R::Criteria),
      Member("severity", &R::Severity),
      Member("value", &R::Value),
      Member("wait", &R::Wait),
      Member("windowing_duration", &R::WindowingDuration, kOmitEmpty),
      Member("windowing_function", &R::WindowingFunction, kOmitAbsent),
  };
  return f;
}

const json::Fields<RuleSet>& RuleSet::JSONFields() {
  using R = RuleSet;
  // The omission rule is chosen per key, not by type: Derive and Notes are both optional texts,
  // but only Derive has kOmitAbsent. CheckCID goes under "check", apart from the record's own
  // "_cid".
  static const json::Fields<R> f{
      Member("_cid", &R::CID, kOmitEmpty),
      Member("_host", &R::Host, kOmitEmpty),
      Member("check", &R::CheckCID),
      Member("contact_groups", &R::ContactGroups),
      Member("derive", &R::Derive, kOmitAbsent),
      Member("filter", &R::Filter, kOmitEmpty),
      Member("link", &R::Link),
      Member("metric_name", &R::MetricName, kOmitEmpty),
      Member("metric_pattern", &R::MetricPattern, kOmitEmpty),
      Member("metric_tags", &R::MetricTags),
      Member("metric_type", &R::MetricType),
      Member("name", &R::Name, kOmitEmpty),
      Member("notes", &R::Notes),
      Member("parent", &R::Parent, kOmitAbsent),
      Member("rules", &R::Rules),
      Member("tags", &R::Tags),
  };
  return f;
}

const Kind& RuleSetKind() {
  static const Kind k = Kind::Family("rule set", "rule sets", "/rule_set");
  return k;
}

Result<RuleSet> FetchRuleSet(API& a, const CIDType& cid) {
  return endpoint::Fetch<RuleSet>(a, RuleSetKind(), cid);
}

Result<std::vector<RuleSet>> FetchRuleSets(API& a) {
  return endpoint::FetchAll<RuleSet>(a, RuleSetKind());
}

// There is no CID argument, so the record itself has to identify the rule set to update.
Result<RuleSet> UpdateRuleSet(API& a, const RuleSet* cfg) {
  return endpoint::Update(a, RuleSetKind(), cfg);
}

Result<RuleSet> CreateRuleSet(API& a, const RuleSet* cfg) {
  return endpoint::Create(a, RuleSetKind(), cfg);
}

Result<bool> DeleteRuleSet(API& a, const RuleSet* cfg) {
  return endpoint::Delete(a, RuleSetKind(), cfg);
}

Result<bool> DeleteRuleSetByCID(API& a, const CIDType& cid) {
  return endpoint::DeleteByCID(a, RuleSetKind(), cid);
}

// Both pointers are handed on unchecked, null included.
Result<std::vector<RuleSet>> SearchRuleSets(API& a, const SearchQueryType* query,
                                            const SearchFilterType* filter) {
  return endpoint::Search<RuleSet>(a, RuleSetKind(), query, filter);
}

// ContactGroups and Rules start as absent optionals, not empty containers, so each needs a value
// before elements are added. MetricType starts empty, with no default type.
RuleSet NewRuleSet() { return RuleSet{}; }

}  // namespace api
