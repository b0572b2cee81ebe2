// The differential harness: one Terraform 0.12 working directory per provider,
// driven through a sequence of steps, each step's observation recorded as JSON
// (exit code, planned actions and values, state, objects left, tolerated
// warnings) and two runs compared path by path.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sdkdiff {

using Json = nlohmann::json;

struct Step {
  enum class Kind {
    kApply,    // plan -out, show -json of the plan, apply of it, show -json of the state
    kPlan,     // plan -detailed-exitcode -out and show -json of the plan
    kImport,   // state rm + import of `address` by the identifier in state, then state
    kDrift,    // sets `key` to `value` in the stored object of `address` (null: deletes it)
    kDestroy,  // destroy, then the objects left
  };
  Kind kind;
  std::string config;   // kApply, kPlan: the whole main.tf ("" keeps the last)
  std::string address;  // kImport, kDrift
  std::string key;      // kDrift ("" deletes the object)
  Json value;           // kDrift
};

// A working directory for one provider binary.
class Workspace {
 public:
  Workspace(std::string terraform, std::string provider, std::string root);
  // Runs the steps; one observation per step.
  std::vector<Json> Run(const std::vector<Step>& steps);

 private:
  struct Result {
    int code;
    std::string out;
    std::string log;  // Terraform's log, when asked for
  };
  Result Tf(const std::string& args, bool log_warnings = false);
  Json State();
  Json PlanOf(const std::string& planfile);
  int Objects() const;
  void WriteConfig(const std::string& text);
  // The observation with each object identifier ("thing-3", in any text) named
  // by the address that got it and how many that address had before
  // ("diff_thing.a#1"): the counter's order depends on Terraform's parallel walk.
  Json Renamed(const Json& o);

  std::string terraform_, provider_, root_;
  bool initialised_ = false;
  std::map<std::string, std::string> names_;
  std::map<std::string, int> made_;
  int calls_ = 0;  // names each call's output files, kept for a failing case
};

// The "tolerating it" warnings in a Terraform log, each with its sorted problems.
std::vector<std::string> ToleratedWarnings(const std::string& log);

// Sorts the elements of every array under one of set_keys, recursively.
Json SetsAsMultisets(const Json& j, const std::vector<std::string>& set_keys);

// Where a and b differ: "path: a | b", one per differing leaf.
std::vector<std::string> Differences(const Json& a, const Json& b, const std::string& path = "");

}  // namespace sdkdiff
