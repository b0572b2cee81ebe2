// The quorvane_rule_set_group resource: one rule set group of the service (rule
// sets combined by formulas, with the contact groups to notify per severity),
// identified by its CID. resourceRuleSetGroup builds the definition (schema,
// five handlers, the unescaping importer); quorvaneRuleSetGroup turns the
// configuration into the service's record.
//
// Handlers keep no state between calls and share only the provider's API
// client, so they may run at once. Errors come back as Status values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/rule_set_group.h"
#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/value.h"
#include "quorvane/descriptions.h"

namespace quorvane {

// The resource wrapper: the service record and the steps that fill and send it.
struct quorvaneRuleSetGroup : api::RuleSetGroup {
  // Fills the record from the configuration; never fails.
  qv::Status ParseConfig(framework::ResourceData* d);
  // Posts the record and takes the new CID.
  qv::Status Create(api::API& client);
  // Sends the record to its CID: "Unable to update rule set group %s: {{err}}".
  qv::Status Update(api::API& client);
  // Logs the record; accepts every record.
  qv::Status Validate() const;
};

// A wrapper whose record notifies nobody at each of the severities 1 to 5 and
// carries an empty tag list.
quorvaneRuleSetGroup newRuleSetGroup();

// Fetches the group at cid; the fetch's own error on failure.
qv::Result<quorvaneRuleSetGroup> loadRuleSetGroup(api::API& client, const std::string& cid);

// Orders condition blocks by their index.
struct conditionSorter {
  std::vector<framework::Value::Map> conditions;
  size_t Len() const { return conditions.size(); }
  void Swap(size_t i, size_t j) { std::swap(conditions[i], conditions[j]); }
  bool Less(size_t i, size_t j) const;
  // Sorts in place, ascending by index; equal indexes keep their order.
  void Sort();
};

std::shared_ptr<framework::Resource> resourceRuleSetGroup();

// The descriptions of the top level and of the notify, formula and condition blocks.
const attrDescrs& ruleSetGroupDescriptions();
const attrDescrs& ruleSetGroupNotifyDescriptions();
const attrDescrs& ruleSetGroupFormulaDescriptions();
const attrDescrs& ruleSetGroupConditionDescriptions();

qv::Status ruleSetGroupCreate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status ruleSetGroupRead(framework::ResourceData* d, const framework::Meta& meta);
qv::Status ruleSetGroupUpdate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status ruleSetGroupDelete(framework::ResourceData* d, const framework::Meta& meta);
qv::Result<bool> ruleSetGroupExists(framework::ResourceData* d, const framework::Meta& meta);

// The raise severity of a fetched formula: an integer as it is, a text as a
// base-10 32-bit integer (clamped to the range; anything else 0), a number
// truncated toward zero; any other value 0.
int64_t raiseSeverityToState(const api::OpenValue& v);

}  // namespace quorvane
