// quorvaneMetric: one metric definition, as the metric blocks of a check and
// the state-only quorvane_metric resource hold it, turned into the service's
// check bundle metric and back into state. Also the random metric identifier.
//
// A wrapper belongs to one call; nothing is shared. Only newMetricID can fail
// (when the system's random source does); the rest reports no errors.
#pragma once

#include <memory>
#include <string>

#include "api/check_bundle.h"
#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/value.h"
#include "quorvane/descriptions.h"

namespace quorvane {

// A metric identifier: a random UUID text.
using metricID = std::string;

struct quorvaneMetric : public api::CheckBundleMetric {
  metricID ID;

  // Fills the wrapper from one element of a check's metric list (an element map
  // holding every attribute of the metric block). Never fails.
  qv::Status ParseConfigMap(const metricID& id, const framework::Value::Map& elem);
  // Fills the wrapper from the metric resource's own attributes (an empty unit
  // and empty tags are none). Never fails.
  qv::Status ParseConfig(const metricID& id, framework::ResourceData* d);
  // Writes identifier and attributes to state; the first failed store is
  // returned, "Unable to store metric %q attribute: {{err}}".
  qv::Status SaveState(framework::ResourceData* d) const;
  qv::Status Create(framework::ResourceData* d) const { return SaveState(d); }
  qv::Status Update(framework::ResourceData* d) const { return SaveState(d); }
};

// 16 random bytes as lower-case hex in groups of 8-4-4-4-12. Fails with
// "metric ID creation failed: failed to read random bytes: ..." when the
// random source fails.
qv::Result<metricID> newMetricID();

// The descriptions of the metric resource's attributes, also those of the
// check's metric block (one table object, built on first use).
const attrDescrs& metricDescriptions();

// The tags attribute of a metric (the metric resource and a check's metric
// block): read back lower-cased, so identified case-blind and the same as their
// lower-cased form; kept and sent as written.
std::shared_ptr<framework::Schema> metricTagsSchema();

// true -> "active", false -> "available".
std::string metricActiveToAPIStatus(bool active);
// "active" -> true, anything else -> false.
bool metricAPIStatusToBool(const std::string& status);

}  // namespace quorvane
