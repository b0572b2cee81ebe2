#include "quorvane/resource_quorvane_metric.h"

#include <utility>

#include "quorvane/descriptions.h"
#include "quorvane/metric.h"
#include "quorvane/tags.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

const validStringValues& validMetricTypes() {
  static const validStringValues kTypes = {"vorn",    "composite", "histogram",
                                           "numeric", "auto",      "text"};
  return kTypes;
}

std::shared_ptr<Schema> attr(ValueType type, bool required) {
  Schema s;
  s.Type = type;
  s.Required = required;
  s.Optional = !required;
  return std::make_shared<Schema>(std::move(s));
}

}  // namespace

std::shared_ptr<framework::Resource> resourceMetric() {
  framework::SchemaMap m;
  m["active"] = attr(ValueType::kBool, false);
  m["active"]->Default = Value(true);
  m["name"] = attr(ValueType::kString, true);
  m["name"]->ValidateFn = validateRegexp("name", "[\\S]+");
  m["type"] = attr(ValueType::kString, true);
  m["type"]->ValidateFn = validateStringIn("type", validMetricTypes());
  m["tags"] = metricTagsSchema();
  m["unit"] = attr(ValueType::kString, false);
  m["unit"]->Default = Value("");
  m["unit"]->ValidateFn = validateRegexp("unit", "^.*$");

  auto r = std::make_shared<framework::Resource>();
  r->Schema = convertToHelperSchema(metricDescriptions(), m);
  r->Description =
      "A metric definition kept in Terraform's state only: its name, type, unit and tags, for "
      "reuse in checks and graphs.";
  r->Create = metricCreate;
  r->Read = metricRead;
  r->Update = metricUpdate;
  r->Delete = metricDelete;
  r->Exists = metricExists;
  r->Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough());
  return r;
}

qv::Status metricCreate(framework::ResourceData* d, const framework::Meta& meta) {
  quorvaneMetric m;
  metricID id = d->Id();
  if (id.empty()) {
    qv::Result<metricID> fresh = newMetricID();
    if (!fresh.ok()) return fresh.status().WrapTemplate("metric ID creation failed: {{err}}");
    id = *fresh;
  }
  if (qv::Status s = m.ParseConfig(id, d); !s.ok()) {
    return s.WrapTemplate("error parsing metric schema during create: {{err}}");
  }
  if (qv::Status s = m.Create(d); !s.ok()) {
    return s.WrapTemplate("error creating metric: {{err}}");
  }
  return metricRead(d, meta);
}

qv::Status metricRead(framework::ResourceData* d, const framework::Meta& meta) {
  quorvaneMetric m;
  if (qv::Status s = m.ParseConfig(d->Id(), d); !s.ok()) {
    return s.WrapTemplate("error parsing metric schema during read: {{err}}");
  }
  if (qv::Status s = m.SaveState(d); !s.ok()) {
    return s.WrapTemplate("error saving metric during read: {{err}}");
  }
  return qv::Status::OK();
}

qv::Status metricUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  quorvaneMetric m;
  if (qv::Status s = m.ParseConfig(d->Id(), d); !s.ok()) {
    return s.WrapTemplate("error parsing metric schema during update: {{err}}");
  }
  if (qv::Status s = m.Update(d); !s.ok()) {
    return s.WrapTemplate("error updating metric: {{err}}");
  }
  return qv::Status::OK();
}

qv::Status metricDelete(framework::ResourceData* d, const framework::Meta& meta) {
  d->SetId("");
  return qv::Status::OK();
}

qv::Result<bool> metricExists(framework::ResourceData* d, const framework::Meta& meta) {
  return !d->Id().empty();
}

}  // namespace quorvane
