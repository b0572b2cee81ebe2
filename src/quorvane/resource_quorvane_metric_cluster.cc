/*
 * Translates a metric cluster between Terraform's resource data and the record the service keeps.
 * ParseConfig fills the record from the configuration and ends by validating it; create and update
 * hand an empty record and the read handler to the shared lifecycle helpers. Read goes the other
 * way: it fetches by identifier, rebuilds the query blocks as a set hashed by
 * metricClusterQueryChecksum, and writes the attributes through one stateWriter.
 * validateMetricCluster works on the configuration alone, before a record exists.
 */
#include "quorvane/resource_quorvane_metric_cluster.h"

#include <utility>
#include <vector>

#include "api/main.h"
#include "base/format.h"
#include "quorvane/conversions.h"
#include "quorvane/element.h"
#include "quorvane/lifecycle.h"
#include "quorvane/provider_context.h"
#include "quorvane/schema_builders.h"
#include "quorvane/state_writer.h"
#include "quorvane/tags.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

const attrDescrs& metricClusterDescriptions() {
  // The table is built once, on the first call, and the pointer is not deleted, so the reference
  // stays valid even while other static objects are destroyed at exit. The two tables below work
  // alike.
  static const attrDescrs* const t = new attrDescrs{
      {"description", "A description of the metric cluster"},
      {"name", "The name of the metric cluster"},
      {"query", "A metric cluster query definition"},
      {"tags", "A list of tags assigned to the metric cluster"},
  };
  return *t;
}

const attrDescrs& metricClusterQueryDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"definition", "A query to select a collection of metric streams"},
      {"type", "The operation to perform on the matching metric streams"},
  };
  return *t;
}

const validStringValues& validMetricClusterQueryTypes() {
  static const validStringValues* const v = new validStringValues{
      "average",        "count",  "counter", "counter2",       "counter2_stddev",
      "counter_stddev", "derive", "derive2", "derive2_stddev", "derive_stddev",
      "histogram",      "stddev", "text",
  };
  return *v;
}

std::string metricClusterQueryHashText(const Value& element) {
  std::string buf;
  buf.reserve(512);
  // An element that is not a map yields an empty text instead of a failure, so such elements share
  // one hash.
  if (element.kind() != Value::Kind::kMap) return buf;
  const std::string definition = text(element.AsMap(), "definition");
  // The length counts bytes, not characters. The definition cpu with the type average gives
  // 3:cpuaverage. Changing this layout changes the hash of existing elements.
  buf += qv::Sprintf("%d:", static_cast<int64_t>(definition.size()));
  buf += definition;
  buf += text(element.AsMap(), "type");
  return buf;
}

framework::HashCode metricClusterQueryChecksum(Value& element) {
  return framework::HashString(metricClusterQueryHashText(element));
}

// Validate's rule at plan, with its message: a cluster without a query is
// refused at apply anyway.
framework::Diagnostics validateMetricCluster(const Value::Map& config) {
  framework::Diagnostics d;
  auto it = config.find("query");
  // An unknown query may still turn out to have blocks; reading it as empty would refuse a
  // configuration that is valid once it is known.
  if (it != config.end() && it->second.IsUnknown()) return d;  // known at apply
  if (blocks(config, "query").empty()) {
    d.errors.push_back(qv::Status::Error("there must be at least one stream group query present"));
  }
  return d;
}

qv::Status quorvaneMetricCluster::ParseConfig(framework::ResourceData* d) {
  // Attributes that are not given leave the record's own value in place.
  if (auto v = optionalText(d, "description")) Description = *v;
  if (auto v = optionalText(d, "name")) Name = *v;
  // Queries stays as it was when no block is given, rather than becoming an empty list, and
  // Validate judges the finished record at the end.
  if (std::vector<Value::Map> elems = blocks(d, "query"); !elems.empty()) {
    std::vector<api::MetricQuery> queries;
    queries.reserve(elems.size());
    for (const Value::Map& e : elems) {
      queries.push_back(api::MetricQuery{.Query = text(e, "definition"), .Type = text(e, "type")});
    }
    Queries = std::move(queries);
  }
  if (auto [v, ok] = d->GetOk("tags"); ok) Tags = derefStringList(flattenSet(v));
  return Validate();
}

std::shared_ptr<framework::Resource> resourceMetricCluster() {
  framework::SchemaMap query = convertToHelperSchema(
      metricClusterQueryDescriptions(),
      {
          {"definition",
           attr({.Type = ValueType::kString,
                 .Required = true,
                 .ValidateFn = validateRegexp("definition", ".+", "a query that is not empty")})},
          {"type", attr({.Type = ValueType::kString,
                         .Required = true,
                         .ValidateFn = validateStringIn("type", validMetricClusterQueryTypes())})},
      });
  // query is optional in the schema although a cluster needs one: its absence is refused by
  // validateMetricCluster, whose message says what is missing. A query block that is given must
  // carry both definition and type.
  return std::make_shared<framework::Resource>(framework::Resource{
      .Schema =
          convertToHelperSchema(metricClusterDescriptions(),
                                {
                                    {"name", attr({.Type = ValueType::kString, .Required = true})},
                                    {"description", attr({.Type = ValueType::kString,
                                                          .Optional = true,
                                                          .Computed = true,
                                                          .Equivalent = sameTrimmed})},
                                    {"query", setBlock({.Optional = true, .MinItems = 1}, query)},
                                    {"tags", tagMakeCaseBlindSchema()},
                                }),
      .Create = metricClusterCreate,
      .Read = metricClusterRead,
      .Update = metricClusterUpdate,
      .Delete = metricClusterDelete,
      .Exists = metricClusterExists,
      .Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough()),
      .ValidateConfigFn = validateMetricCluster,
      .Description = "A metric cluster: a named group of metrics selected by queries, for graphs "
                     "and dashboards.",
  });
}

qv::Status metricClusterCreate(framework::ResourceData* d, const framework::Meta& meta) {
  return createObject(d, meta, quorvaneMetricCluster{}, "metric cluster", metricClusterRead);
}

qv::Status metricClusterRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  QV_ASSIGN_OR_RETURN(quorvaneMetricCluster mc, loadMetricCluster(*client, d->Id()));
  // The identifier is replaced by the CID of the fetched record, so state carries the service's
  // form of it.
  d->SetId(mc.CID);
  framework::Set queries(metricClusterQueryChecksum);
  // A record without a query list is treated as one with no queries and gives an empty set.
  for (const api::MetricQuery& q : mc.Queries.value_or(std::vector<api::MetricQuery>{})) {
    queries.Add(Value(Value::Map{{"definition", Value(q.Query)}, {"type", Value(q.Type)}}));
  }
  stateWriter state(d, "Unable to store metric cluster %q attribute: {{err}}");
  state.Set("query", Value(queries));
  // Trimmed, the form the service's text reads back in; the framework keeps a
  // written text that differs only in its surrounding blanks.
  state.Set("description", suppressWhitespace(Value(mc.Description)));
  state.Set("name", mc.Name);
  state.Set("tags", Value(tagsToState(apiToTags(mc.Tags.value_or(std::vector<std::string>{})))));
  return state.status();
}

qv::Status metricClusterUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  return updateObject(d, meta, quorvaneMetricCluster{}, "metric cluster", metricClusterRead);
}

qv::Status metricClusterDelete(framework::ResourceData* d, const framework::Meta& meta) {
  return deleteObject(d, meta, api::DeleteMetricClusterByCID, "metric cluster");
}

qv::Result<bool> metricClusterExists(framework::ResourceData* d, const framework::Meta& meta) {
  // FetchMetricCluster takes a third argument; the lambda fixes it so that the call fits the
  // two-argument shape objectExists is given.
  return objectExists(d, meta, [](api::API& client, const std::string& cid) {
    return api::FetchMetricCluster(client, cid, "");
  });
}

}  // namespace quorvane
