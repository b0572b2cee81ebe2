/*
 * Converts a metric between configuration, the service's record and state. Both parse functions
 * fill the same fields, one from a nested block's map and one from a resource's attributes, and
 * SaveState writes them back. The active flag travels as a status word, and empty tags are dropped
 * on the way in.
 */
#include "quorvane/metric.h"

#include <optional>
#include <vector>

#include "base/format.h"
#include "base/platform.h"
#include "framework/set.h"
#include "quorvane/check.h"
#include "quorvane/descriptions.h"
#include "quorvane/element.h"
#include "quorvane/state_writer.h"
#include "quorvane/tags.h"

namespace quorvane {

using framework::Value;

namespace {

// The texts without the empty ones, which the service keeps no tag for.
std::vector<std::string> nonEmpty(std::vector<std::string> l) {
  std::erase(l, "");
  return l;
}

}  // namespace

const attrDescrs& metricDescriptions() {
  static const attrDescrs kTable = {
      {"active", "Enables or disables the metric"},
      {"name", "Name of the metric"},
      {"tags", "Tags assigned to the metric"},
      {"type", "Type of metric (e.g. numeric, histogram, text)"},
      {"unit", "The unit of measurement for a metric"},
  };
  return kTable;
}

std::shared_ptr<framework::Schema> metricTagsSchema() { return tagMakeCaseBlindSchema(); }

std::string metricActiveToAPIStatus(bool active) { return active ? "active" : "available"; }

// Any status but this exact word, an empty one included, reads as inactive; true and false both
// survive the round trip through metricActiveToAPIStatus.
bool metricAPIStatusToBool(const std::string& status) { return status == "active"; }

qv::Status quorvaneMetric::ParseConfigMap(const metricID& id, const Value::Map& elem) {
  ID = id;
  Name = text(elem, "name");
  Status = metricActiveToAPIStatus(flag(elem, "active"));
  // Assigned even when no tag is left, unlike in ParseConfig, so an earlier value is replaced.
  Tags = nonEmpty(texts(elem, "tags"));
  Type = text(elem, "type");
  Units = optionalText(elem, "unit");
  return qv::Status::OK();
}

qv::Status quorvaneMetric::ParseConfig(const metricID& id, framework::ResourceData* d) {
  ID = id;
  Name = text(d, "name");
  Status = metricActiveToAPIStatus(flag(d, "active"));
  // With no tags left the field is not touched and keeps the value it had; ["", "a"] sets just a.
  if (std::vector<std::string> tags = nonEmpty(texts(d, "tags")); !tags.empty()) Tags = tags;
  Type = text(d, "type");
  Units = optionalText(d, "unit");
  return qv::Status::OK();
}

qv::Status quorvaneMetric::SaveState(framework::ResourceData* d) const {
  // The identifier goes in before the attributes, so a failed store further down does not prevent
  // it from being set.
  d->SetId(ID);
  stateWriter state(d, "Unable to store metric %q attribute: {{err}}");
  state.Set("active", metricAPIStatusToBool(Status));
  state.Set("name", Name);
  state.Set("tags", Value(tagsToState(apiToTags(orEmpty(Tags)))));
  state.Set("type", Type);
  // No unit is the empty text, the attribute's default.
  state.Set("unit", Value(Units.value_or("")));
  return state.status();
}

qv::Result<metricID> newMetricID() {
  unsigned char b[16];
  if (qv::Status st = qv::RandomBytes(b, sizeof b); !st.ok()) {
    return st.WrapTemplate("metric ID creation failed: {{err}}");
  }
  std::string hex;
  for (size_t i = 0; i < sizeof(b); ++i) {
    // A dash goes before bytes 4, 6, 8 and 10, so 16 bytes become 32 digits and 4 dashes, 36
    // characters. Each byte gives its high half first: 0x3f becomes 3f.
    if (i == 4 || i == 6 || i == 8 || i == 10) hex.push_back('-');
    hex.push_back("0123456789abcdef"[b[i] >> 4]);
    hex.push_back("0123456789abcdef"[b[i] & 0xF]);
  }
  return metricID(hex);
}

}  // namespace quorvane
