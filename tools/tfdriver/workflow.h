// Workflow: Terraform's commands played against a provider binary, one plugin
// process per walk as Terraform does (validate, then plan with refresh, then
// apply), with Terraform core's checks on every plan and apply answer.
//
//   Plan     validate + refresh + plan; prints the plan or "No changes."
//            (refresh_only: validate + refresh; prints what the refresh changed)
//   Apply    the same, then applies the plan and saves the state
//   Destroy  refresh, then destroys every object in the state
//   Import   imports an object by ID under an address declared in the config
//
// As Terraform does, Apply plans the whole configuration first, with unknowns
// for every value of an object not made yet, then applies in dependency order,
// planning each object again with the values known by then; that final plan is
// held to the first (CheckFinalPlan) and the result to the final plan.
//
// The walks live in their own files: workflow_session.cc (the plugin process
// of a walk), validate_walk.cc, plan_walk.cc (refresh and plan), plan_output.cc,
// apply_walk.cc and import_walk.cc.
//
// A command returns Terraform's exit code: 0, 1 on error, 2 from Plan when
// `detailed_exitcode` is set and there are changes (with refresh_only: when the
// refresh found an object other than the state has it, which is what makes
// Terraform's refresh-only plan applyable). Not thread-safe: one
// workflow runs one command at a time. The state file is written after each
// object applied, so a failure part-way keeps what was done.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "plan_checks.h"
#include "plugin_client.h"
#include "tf_config.h"
#include "tf_state.h"
#include "values.h"

namespace tfdriver {

struct WorkflowOptions {
  std::string binary;
  std::string config_path;
  std::string state_path;
  bool detailed_exitcode = false;
  // Plan: only refresh, as `plan -refresh-only`; the changes are the objects
  // the refresh found other than the state has them.
  bool refresh_only = false;
  // Also print what Terraform tolerates of a provider that declares the legacy
  // type system; Terraform keeps those notes in its log, so by default they are
  // only recorded (warnings()).
  bool verbose = false;
  std::map<std::string, std::string> env;  // extra environment for the plugin
  std::string stderr_path;                 // plugin's standard error; empty: inherited
};

struct PlanSummary {
  int add = 0, change = 0, destroy = 0, read = 0;
  int drifted = 0;  // objects a refresh found changed or gone
  bool HasChanges() const { return add + change + destroy > 0; }
};

class Workflow {
 public:
  Workflow(WorkflowOptions opts, std::ostream& out, std::ostream& err);
  ~Workflow();

  int Validate();
  int Plan();
  int Apply();
  int Destroy();
  int Import(const std::string& addr, const std::string& id);

  // Terraform's answer to Ctrl-C: the Stop call to the plugin of the walk in
  // flight (none: nothing happens). The one method another thread may call
  // while a command runs; the failure of the call itself is returned.
  qv::Status Stop();

  // What the last command saw, for tests.
  const PlanSummary& last_plan() const { return summary_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  const std::vector<std::string>& errors() const { return errors_; }

  struct Session;
  struct Change;

 private:
  // Starts a command: clears the last one's messages, loads the configuration
  // and, when state is given, the state. Reports a failure and returns false.
  bool Begin(TfState* state);
  qv::Result<std::unique_ptr<Session>> Open();
  void Close(Session* s);
  qv::Status ConfigureProvider(Session* s);
  qv::Status ValidateWalk();
  qv::Status PlanWalk(bool destroy, std::vector<Change>* changes, TfState* refreshed);
  qv::Status PlanIn(Session* s, bool destroy, std::vector<Change>* changes, TfState* refreshed);
  qv::Status ApplyWalk(std::vector<Change>* changes, TfState* state);
  qv::Status ApplyOne(Session* s, Change* c, TfState* state);
  qv::Status PlanOne(Session* s, Change* c, const Value& prior);
  qv::Result<Value> EvalConfig(Session* s, const ConfigObject& o, bool unknown_refs);
  void PrintPlan(const std::vector<Change>& changes, Session* s);
  // Prints the diagnostics; true when one of them is an error.
  bool Diagnostics(const google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>& diags,
                   const std::string& addr);
  void Report(const Findings& f);
  void Error(const std::string& msg);
  void Warning(const std::string& msg);
  void Tolerated(const std::string& msg);

  WorkflowOptions opts_;
  std::ostream& out_;
  std::ostream& err_;
  TfConfig config_;
  std::map<std::string, Value> values_;  // object values by address, for references
  PlanSummary summary_;
  std::vector<std::string> warnings_;
  std::vector<std::string> errors_;
  std::mutex live_mu_;                   // guards live_
  std::shared_ptr<grpc::Channel> live_;  // the connection of the newest plugin
};

}  // namespace tfdriver
