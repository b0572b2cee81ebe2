// Test helpers for the check-type translators: a block element as a plan hands
// it to a writer, a writer run on a fresh check, and a reader run against the
// check resource's own schema.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "check_test_util.h"
#include "framework/set.h"
#include "framework/value.h"
#include "framework/value_conversion.h"
#include "quorvane/check.h"
#include "quorvane/check_types.h"
#include "quorvane/log.h"
#include "quorvane/resource_quorvane_check.h"

namespace quorvane {
namespace testing_util {

using configMap = std::map<std::string, std::string>;

inline const framework::SchemaMap& checkResourceSchema() {
  static const framework::SchemaMap s = resourceCheck()->Schema;
  return s;
}

// Every attribute of the block's element, defaults applied, as a plan gives it.
inline framework::Value planElement(const std::shared_ptr<framework::Schema>& block,
                                    framework::Value::Map given) {
  checkResourceSchema();  // fills the shared block schemas
  return framework::FillElement(framework::Value(std::move(given)), *block->ElemResource(),
                                /*with_defaults=*/true);
}

// The attribute schemas of the block's element (filled at start).
inline const framework::SchemaMap& elementAttributes(
    const std::shared_ptr<framework::Schema>& block) {
  checkResourceSchema();
  return block->ElemResource()->Schema;
}

struct written {
  qv::Status status;
  quorvaneCheck check;
  configMap config() const { return configMap(check.config().begin(), check.config().end()); }
};

// The type's whole write step: its writer, then its target rule.
inline written runWriter(const checkType& t, framework::Value::Map given, std::string target = "") {
  written w;
  w.check = newQuorvaneCheck();
  w.check.Target = std::move(target);
  w.status = writeCheckType(t, &w.check, {planElement(t.schema(), std::move(given))});
  return w;
}

struct readBack {
  qv::Status status;
  framework::Value block;             // the stored block attribute
  framework::Value::Map element;      // its one element (empty when none)
  std::vector<std::string> logLines;  // what the reader logged
};

inline readBack runReader(checkAPIToStateFunc reader, const std::string& blockName,
                          const std::string& serviceType, const configMap& config,
                          std::string target = "") {
  auto d = dataFor(checkResourceSchema(), {});
  quorvaneCheck c;
  c.Type = serviceType;
  c.Target = std::move(target);
  for (const auto& [k, v] : config) c.config()[k] = v;
  readBack r;
  setLogSinkForTesting([&](const std::string& l) { r.logLines.push_back(l); });
  r.status = reader(&c, d.get());
  setLogSinkForTesting(nullptr);
  r.block = d->Get(blockName);
  std::vector<framework::Value> items;
  if (r.block.kind() == framework::Value::Kind::kSet) items = r.block.AsSet().List();
  if (r.block.kind() == framework::Value::Kind::kList) items = r.block.AsList();
  if (items.size() == 1) r.element = items[0].AsMap();
  return r;
}

// The first error message of a validator run on v ("" when it passes).
inline std::string validationError(const std::shared_ptr<framework::Schema>& attr,
                                   const framework::Value& v) {
  framework::Diagnostics d = attr->ValidateFn(v, "key");
  return d.errors.empty() ? "" : d.errors.front().message();
}

}  // namespace testing_util
}  // namespace quorvane
