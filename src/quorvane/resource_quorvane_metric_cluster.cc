#include "quorvane/resource_quorvane_metric_cluster.h"

#include <utility>
#include <vector>

#include "api/main.h"
#include "base/format.h"
#include "quorvane/provider.h"
#include "quorvane/tags.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

std::shared_ptr<Schema> attr(ValueType type, bool required) {
  auto s = std::make_shared<Schema>();
  s->Type = type;
  s->Required = required;
  s->Optional = !required;
  return s;
}

// Tags come back lower-cased; identify them case-blind so that a configured
// "Env:Prod" and the stored "env:prod" are one tag, not a change at every plan.
framework::HashCode hashTagCaseBlind(Value& v) {
  return framework::HashString(
      toLowerUnicode(v.kind() == Value::Kind::kString ? v.AsString() : std::string()));
}

std::string text(const Value::Map& m, const char* name) {
  auto it = m.find(name);
  return it != m.end() && it->second.kind() == Value::Kind::kString ? it->second.AsString()
                                                                    : std::string();
}

// The element maps of a block set (or list) value, in listing order.
std::vector<Value::Map> elements(const Value& v) {
  std::vector<Value> items;
  if (v.kind() == Value::Kind::kSet) items = v.AsSet().List();
  if (v.kind() == Value::Kind::kList) items = v.AsList();
  std::vector<Value::Map> out;
  for (const Value& e : items) {
    if (e.kind() == Value::Kind::kMap) out.push_back(e.AsMap());
  }
  return out;
}

}  // namespace

const attrDescrs& metricClusterDescriptions() {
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
  if (element.kind() != Value::Kind::kMap) return buf;
  const Value::Map& m = element.AsMap();
  const std::string definition = text(m, "definition");
  buf += qv::Sprintf("%d:", static_cast<int64_t>(definition.size()));
  buf += definition;
  buf += text(m, "type");
  return buf;
}

framework::HashCode metricClusterQueryChecksum(Value& element) {
  return framework::HashString(metricClusterQueryHashText(element));
}

qv::Status quorvaneMetricCluster::ParseConfig(framework::ResourceData* d) {
  if (auto [v, ok] = d->GetOk("description"); ok && v.kind() == Value::Kind::kString) {
    Description = v.AsString();
  }
  if (auto [v, ok] = d->GetOk("name"); ok && v.kind() == Value::Kind::kString) {
    Name = v.AsString();
  }
  if (auto [v, ok] = d->GetOk("query"); ok) {
    std::vector<Value::Map> elems = elements(v);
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
  framework::SchemaMap query;
  query["definition"] = attr(ValueType::kString, true);
  query["definition"]->ValidateFn = validateRegexp("definition", ".+");
  query["type"] = attr(ValueType::kString, true);
  query["type"]->ValidateFn = validateStringIn("type", validMetricClusterQueryTypes());
  auto queryElem = std::make_shared<framework::Resource>();
  queryElem->Schema = convertToHelperSchema(metricClusterQueryDescriptions(), query);

  framework::SchemaMap m;
  m["name"] = attr(ValueType::kString, true);
  m["description"] = attr(ValueType::kString, false);
  m["description"]->Computed = true;
  m["description"]->StateFn = suppressWhitespace;
  m["query"] = attr(ValueType::kSet, false);
  m["query"]->MinItems = 1;
  m["query"]->Elem = queryElem;
  m["tags"] = tagMakeConfigSchema();
  m["tags"]->SetFn = hashTagCaseBlind;

  auto r = std::make_shared<framework::Resource>();
  r->Schema = convertToHelperSchema(metricClusterDescriptions(), m);
  r->Create = metricClusterCreate;
  r->Read = metricClusterRead;
  r->Update = metricClusterUpdate;
  r->Delete = metricClusterDelete;
  r->Exists = metricClusterExists;
  r->Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough());
  return r;
}

qv::Status metricClusterCreate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  quorvaneMetricCluster mc;
  if (qv::Status s = mc.ParseConfig(d); !s.ok()) {
    return s.WrapTemplate("error parsing metric cluster schema during create: {{err}}");
  }
  if (qv::Status s = mc.Create(*client); !s.ok()) {
    return s.WrapTemplate("error creating metric cluster: {{err}}");
  }
  d->SetId(mc.CID);
  return framework::ReadBack(d, meta, metricClusterRead);
}

qv::Status metricClusterRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  QV_ASSIGN_OR_RETURN(quorvaneMetricCluster mc, loadMetricCluster(*client, d->Id()));
  d->SetId(mc.CID);

  framework::Set queries(metricClusterQueryChecksum);
  for (const api::MetricQuery& q : mc.Queries.value_or(std::vector<api::MetricQuery>{})) {
    queries.Add(Value(Value::Map{{"definition", Value(q.Query)}, {"type", Value(q.Type)}}));
  }
  if (qv::Status s = d->Set("query", Value(queries)); !s.ok()) {
    return s.WrapTemplate(
        qv::Sprintf("Unable to store metric cluster %q attribute: {{err}}", "query"));
  }
  // Trimmed as the state function plans it, so configured surrounding blanks
  // show no change after apply.
  (void)d->Set("description", suppressWhitespace(Value(mc.Description)));
  (void)d->Set("name", mc.Name);
  framework::Set tags = tagsToState(apiToTags(mc.Tags.value_or(std::vector<std::string>{})));
  if (qv::Status s = d->Set("tags", Value(tags)); !s.ok()) {
    return s.WrapTemplate(
        qv::Sprintf("Unable to store metric cluster %q attribute: {{err}}", "tags"));
  }
  return qv::Status::OK();
}

qv::Status metricClusterUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  quorvaneMetricCluster mc;
  QV_RETURN_IF_ERROR(mc.ParseConfig(d));
  mc.CID = d->Id();
  if (qv::Status s = mc.Update(*client); !s.ok()) {
    return s.WrapTemplate(qv::Sprintf("unable to update metric cluster %q: {{err}}", d->Id()));
  }
  return framework::ReadBack(d, meta, metricClusterRead);
}

qv::Status metricClusterDelete(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  if (auto r = api::DeleteMetricClusterByCID(*client, d->Id()); !r.ok()) {
    return r.status().WrapTemplate(
        qv::Sprintf("unable to delete metric cluster %q: {{err}}", d->Id()));
  }
  d->SetId("");
  return qv::Status::OK();
}

qv::Result<bool> metricClusterExists(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  auto mc = api::FetchMetricCluster(*client, d->Id(), "");
  if (!mc.ok()) {
    // Deleted outside Terraform: absent, so the next plan creates it again.
    if (api::IsNotFound(mc.status())) return false;
    return mc.status();
  }
  return !mc->CID.empty();
}

}  // namespace quorvane
