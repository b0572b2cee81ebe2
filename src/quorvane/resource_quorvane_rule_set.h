// The quorvane_rule_set resource: the alerting rules of one metric stream of
// one check, with the contact groups to notify per severity, identified by its
// CID. resourceRuleSet builds the definition (schema, five handlers, the
// unescaping importer); quorvaneRuleSet turns the configuration's if / value /
// over / then blocks into the service's rules and checks them, and the read
// rebuilds one if block per service rule, but for a rule no if block can hold
// (a criterion it does not know), which it names in a warning instead.
//
// Handlers keep no state between calls and share only the provider's API
// client, so they may run at once. The description tables are built on first
// use (the start-up step forces it) and only read afterwards. Errors come back
// as Status values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/rule_set.h"
#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "quorvane/descriptions.h"
#include "quorvane/validators.h"

namespace quorvane {

const attrDescrs& ruleSetDescriptions();
const attrDescrs& ruleSetIfDescriptions();
const attrDescrs& ruleSetThenDescriptions();
const attrDescrs& ruleSetValueDescriptions();
const attrDescrs& ruleSetOverDescriptions();

// "numeric", "text"; and the windowing functions of an over block.
const validStringValues& validRuleSetMetricTypes();
const validStringValues& validRuleSetWindowingFunctions();

// The resource wrapper: the service record and the steps that fill, check and
// send it.
struct quorvaneRuleSet : api::RuleSet {
  // Fills the record from the configuration, then runs Validate.
  qv::Status ParseConfig(framework::ResourceData* d);
  // Exactly one of metric name and pattern; rule criteria that suit the type.
  qv::Status Validate() const;
  // Posts the record and takes the new CID.
  qv::Status Create(api::API& client);
  // Sends the record to its CID: "Unable to update rule set %s: {{err}}";
  // refused, with nothing sent, while the service holds a rule that no if block
  // can hold (the record would drop it).
  qv::Status Update(api::API& client);
};

// A wrapper whose record notifies nobody at each of the severities 1 to 5 and
// holds an empty rule list.
quorvaneRuleSet newRuleSet();

// Fetches the rule set at cid; the fetch's own error on failure.
qv::Result<quorvaneRuleSet> loadRuleSet(api::API& client, const std::string& cid);

// Whether list holds s, byte for byte.
bool stringInSlice(const std::string& s, const std::vector<std::string>& list);

std::shared_ptr<framework::Resource> resourceRuleSet();

qv::Status ruleSetCreate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status ruleSetRead(framework::ResourceData* d, const framework::Meta& meta);
qv::Status ruleSetUpdate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status ruleSetDelete(framework::ResourceData* d, const framework::Meta& meta);
qv::Result<bool> ruleSetExists(framework::ResourceData* d, const framework::Meta& meta);

}  // namespace quorvane
