// ResourceDataTree: the framework's resource-data accessor over a value tree
// (one Value::Map of top-level attributes) and its block schema. Provider-facing
// API for provider tests only (the test accessors hand it out); provider code
// sees ResourceData.
//
// It holds the prior object (for GetChange/HasChange) and the working object
// that handlers read and write; configured values that the plan holds in
// another form can be laid over the working object for reading until the
// attribute is written. Not thread-safe: one accessor belongs to one operation. Set never
// changes anything when it fails.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/value.h"

namespace framework {

class ResourceDataTree : public ResourceData {
 public:
  // schema: the block (for resources it includes "id"). state: the working object.
  ResourceDataTree(std::shared_ptr<const SchemaMap> schema, Value::Map state,
                   Value::Map prior = {});

  // Raw values read instead of the working ones, by flat key ("period",
  // "metric.0.name", "mysql.<code>.query"), until Set writes that attribute.
  void SetRawOverlay(std::map<std::string, Value> raw) { raw_ = std::move(raw); }
  // The configuration of a create or update (for IsConfigured).
  void SetConfig(Value::Map config) { config_ = std::move(config); }

  // The working object as stored (no zero filling).
  const Value::Map& state() const { return state_; }
  // The prior object, as given.
  const Value::Map& prior() const { return prior_; }
  // The working object moved out, for the server once the handler is done.
  Value::Map TakeState() { return std::move(state_); }
  const SchemaMap& schema() const { return *schema_; }

  std::string Id() const override;
  void SetId(std::string id) override;
  Value Get(std::string_view key) const override;
  std::pair<Value, bool> GetOk(std::string_view key) const override;
  Result<Value> Find(const AttrPath& path) const override;
  std::pair<Value, Value> GetChange(std::string_view key) const override;
  bool HasChange(std::string_view key) const override;
  bool IsConfigured(std::string_view name) const override;
  Status Set(std::string_view key, const Value& v) override;
  void MarkApplied() override { applied_ = true; }
  bool Applied() const override { return applied_; }
  void AddWarning(std::string summary, std::string detail) override {
    warnings_.emplace_back(std::move(summary), std::move(detail));
  }
  // The warnings added, each as summary and detail, in order.
  const std::vector<std::pair<std::string, std::string>>& warnings() const { return warnings_; }

 private:
  // The value under a dotted key in obj, raw overlay applied when with_raw; unknown
  // stays unknown; *found tells whether the key names something in the schema.
  Value Lookup(const Value::Map& obj, std::string_view key, bool with_raw, bool* found) const;

  std::shared_ptr<const SchemaMap> schema_;
  Value::Map state_;
  Value::Map prior_;
  std::map<std::string, Value> raw_;
  std::optional<Value::Map> config_;
  std::string id_;  // used only when the schema has no "id" attribute
  bool applied_ = false;
  std::vector<std::pair<std::string, std::string>> warnings_;
};

}  // namespace framework
