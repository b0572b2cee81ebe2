#include "quorvane/metric.h"

#include <optional>
#include <vector>

#include "base/format.h"
#include "base/platform.h"
#include "framework/set.h"
#include "quorvane/check.h"
#include "quorvane/descriptions.h"
#include "quorvane/tags.h"

namespace quorvane {

using framework::Value;

namespace {

// The non-empty texts of a set (or list) of strings, in listing order.
std::vector<std::string> nonEmptyTexts(const Value& v) {
  std::vector<std::string> out;
  std::vector<Value> items;
  if (v.kind() == Value::Kind::kSet) {
    items = v.AsSet().List();
  } else if (v.kind() == Value::Kind::kList) {
    items = v.AsList();
  }
  for (const Value& item : items) {
    if (item.kind() == Value::Kind::kString && !item.AsString().empty()) {
      out.push_back(item.AsString());
    }
  }
  return out;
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

std::shared_ptr<framework::Schema> metricTagsSchema() {
  std::shared_ptr<framework::Schema> s = tagMakeConfigSchema();
  s->SetFn = [](Value& v) -> framework::HashCode {
    return framework::HashString(
        toLowerUnicode(v.kind() == Value::Kind::kString ? v.AsString() : std::string()));
  };
  return s;
}

std::string metricActiveToAPIStatus(bool active) { return active ? "active" : "available"; }

bool metricAPIStatusToBool(const std::string& status) { return status == "active"; }

qv::Status quorvaneMetric::ParseConfigMap(const metricID& id, const Value::Map& elem) {
  ID = id;
  if (auto it = elem.find("name"); it != elem.end()) Name = it->second.AsString();
  if (auto it = elem.find("active"); it != elem.end()) {
    Status = metricActiveToAPIStatus(it->second.AsBool());
  }
  if (auto it = elem.find("tags"); it != elem.end()) Tags = nonEmptyTexts(it->second);
  if (auto it = elem.find("type"); it != elem.end()) Type = it->second.AsString();
  if (auto it = elem.find("unit"); it != elem.end()) Units = it->second.AsString();
  if (Units && Units->empty()) Units.reset();
  return qv::Status::OK();
}

qv::Status quorvaneMetric::ParseConfig(const metricID& id, framework::ResourceData* d) {
  ID = id;
  if (auto [v, ok] = d->GetOk("name"); ok) Name = v.AsString();
  if (auto [v, ok] = d->GetOk("active"); ok) Status = metricActiveToAPIStatus(v.AsBool());
  if (auto [v, ok] = d->GetOk("tags"); ok) Tags = nonEmptyTexts(v);
  if (auto [v, ok] = d->GetOk("type"); ok) Type = v.AsString();
  if (auto [v, ok] = d->GetOk("unit"); ok) Units = v.AsString();
  if (Units && Units->empty()) Units.reset();
  return qv::Status::OK();
}

qv::Status quorvaneMetric::SaveState(framework::ResourceData* d) const {
  d->SetId(ID);
  (void)d->Set("active", metricAPIStatusToBool(Status));
  (void)d->Set("name", Name);
  (void)d->Set("tags", Value(tagsToState(apiToTags(orEmpty(Tags)))));
  (void)d->Set("type", Type);
  (void)d->Set("unit", Units ? Value(*Units) : Value());
  return qv::Status::OK();
}

qv::Result<metricID> newMetricID() {
  unsigned char b[16];
  if (qv::Status st = qv::RandomBytes(b, sizeof b); !st.ok()) {
    return st.WrapTemplate("metric ID creation failed: {{err}}");
  }
  std::string hex;
  for (size_t i = 0; i < sizeof(b); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) hex.push_back('-');
    hex.push_back("0123456789abcdef"[b[i] >> 4]);
    hex.push_back("0123456789abcdef"[b[i] & 0xF]);
  }
  return metricID(hex);
}

}  // namespace quorvane
