// Terraform core's side of planning: the proposed new state it sends, the rules
// it holds a provider's planned state and applied object to, and the choice of
// action. Violations are errors unless the answer set legacy_type_system, in
// which case Terraform only logs them, and so they come back as warnings.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "tfplugin5.pb.h"
#include "values.h"

namespace tfdriver {

struct Findings {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  void Add(bool legacy, std::string msg) { (legacy ? warnings : errors).push_back(std::move(msg)); }
};

// Core's merge of prior state and configuration.
Value ProposedNew(const tfplugin5::Schema::Block& block, const Value& prior, const Value& config);

// The plan-validity rules, for `addr` (used in messages).
void CheckPlan(const std::string& addr, const tfplugin5::Schema::Block& block, const Value& prior,
               const Value& config, const Value& planned, bool legacy, Findings* out);

// The apply-compatibility rules: known planned values must come back unchanged
// (a null planned for an unset attribute stays null: zero is another value),
// nested blocks by their nesting, and nothing may be left unknown.
void CheckApplied(const std::string& addr, const tfplugin5::Schema::Block& block,
                  const Value& planned, const Value& actual, bool legacy, Findings* out);

// What Terraform logs when a refresh returns an object that is not a completion
// of the prior one ("produced an unexpected new value ... during refresh"):
// the same rules, never an error.
std::vector<std::string> CheckRefreshed(const std::string& addr,
                                        const tfplugin5::Schema::Block& block, const Value& prior,
                                        const Value& read);

// The value at an attribute path; nullopt when the path does not resolve.
std::optional<Value> ValueAtPath(const Value& v, const tfplugin5::AttributePath& path);
std::string PathText(const tfplugin5::AttributePath& path);

enum class Action { kNoOp, kCreate, kUpdate, kReplace, kDelete, kRead };
const char* ActionName(Action a);
// The name Terraform's messages use ("Update", "DeleteThenCreate", ...).
const char* TerraformActionName(Action a);

// The plan made at apply with the values learned so far against the first plan:
// the same rules as after apply, never relaxed for the legacy type system, and
// the action may only go from update to no-op.
void CheckFinalPlan(const std::string& addr, const tfplugin5::Schema::Block& block,
                    const Value& planned, Action planned_action, const Value& final_plan,
                    Action final_action, Findings* out);

// Core's choice of action. `replace_paths` receives the requires_replace paths
// whose prior and planned values differ; a path resolving in neither is an error.
Action ChooseAction(
    const std::string& addr, const Value& prior, const Value& planned,
    const google::protobuf::RepeatedPtrField<tfplugin5::AttributePath>& requires_replace,
    std::vector<std::string>* replace_paths, Findings* out);

}  // namespace tfdriver
