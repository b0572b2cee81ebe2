/*
 * Keeps a metric definition in Terraform's state alone: no handler here takes an API client from
 * the provider or calls the service. Create, read and update each build a quorvaneMetric from the
 * resource data with ParseConfig, then store it through one of its own methods. The identifier is
 * what marks a metric as existing: create makes sure there is one, delete clears it, and exists
 * tests it.
 */
#include "quorvane/resource_quorvane_metric.h"

#include <utility>

#include "quorvane/descriptions.h"
#include "quorvane/metric.h"
#include "quorvane/schema_builders.h"
#include "quorvane/tags.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

namespace {

const validStringValues& validMetricTypes() {
  // One table for the whole process, filled on the first call, so the reference handed out stays
  // valid.
  static const validStringValues kTypes = {"vorn",    "composite", "histogram",
                                           "numeric", "auto",      "text"};
  return kTypes;
}

}  // namespace

std::shared_ptr<framework::Resource> resourceMetric() {
  return std::make_shared<framework::Resource>(framework::Resource{
      .Schema = convertToHelperSchema(
          metricDescriptions(),
          {
              {"active",
               attr({.Type = ValueType::kBool, .Optional = true, .Default = Value(true)})},
              {"name", attr({.Type = ValueType::kString,
                             .Required = true,
                             .ValidateFn = validateRegexp("name", "[\\S]+",
                                                          "a name holding more than blanks")})},
              {"type", attr({.Type = ValueType::kString,
                             .Required = true,
                             .ValidateFn = validateStringIn("type", validMetricTypes())})},
              {"tags", metricTagsSchema()},
              {"unit", attr({.Type = ValueType::kString,
                             .Optional = true,
                             .Default = Value(""),
                             .ValidateFn = validateRegexp("unit", "^.*$", "one line of text")})},
          }),
      .Create = metricCreate,
      .Read = metricRead,
      .Update = metricUpdate,
      .Delete = metricDelete,
      .Exists = metricExists,
      .Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough()),
      .Description = "A metric definition kept in Terraform's state only: its name, type, unit and "
                     "tags, for reuse in checks and graphs.",
  });
}

qv::Status metricCreate(framework::ResourceData* d, const framework::Meta& meta) {
  quorvaneMetric m;
  metricID id = d->Id();
  // An identifier already present is kept; a new one is generated only when there is none. Failure
  // to generate one ends the create before anything is parsed or stored.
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
  // Ends with a read, which parses the resource data again under d->Id(), so the metric must have
  // been stored by m.Create first.
  return metricRead(d, meta);
}

qv::Status metricRead(framework::ResourceData* d, const framework::Meta& meta) {
  quorvaneMetric m;
  // With no remote copy to fetch, the resource data is both source and destination: it is parsed
  // into the metric and written back by SaveState. A stored value that no longer parses therefore
  // fails the read.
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
  // Runs only after a successful parse, so a bad configuration leaves the stored metric as it was.
  // Unlike create, no read follows.
  if (qv::Status s = m.Update(d); !s.ok()) {
    return s.WrapTemplate("error updating metric: {{err}}");
  }
  return qv::Status::OK();
}

qv::Status metricDelete(framework::ResourceData* d, const framework::Meta& meta) {
  // Clearing the identifier is the whole deletion: Terraform takes a resource with an empty one as
  // gone, and metricExists then answers false.
  d->SetId("");
  return qv::Status::OK();
}

qv::Result<bool> metricExists(framework::ResourceData* d, const framework::Meta& meta) {
  // Looks at the identifier only, so it cannot fail.
  return !d->Id().empty();
}

}  // namespace quorvane
