#include "quorvane/resource_quorvane_worksheet.h"

#include <utility>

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

std::shared_ptr<Schema> textSet() {
  auto s = attr(ValueType::kSet, false);
  s->Elem = framework::NewSchema({.Type = ValueType::kString});
  return s;
}

// Tags come back lower-cased; identify them case-blind so that a configured
// "Env:Prod" and the stored "env:prod" are one tag, not a change at every plan.
framework::HashCode hashTagCaseBlind(Value& v) {
  return framework::HashString(
      toLowerUnicode(v.kind() == Value::Kind::kString ? v.AsString() : std::string()));
}

std::vector<Value> items(const Value& v) {
  if (v.kind() == Value::Kind::kSet) return v.AsSet().List();
  if (v.kind() == Value::Kind::kList) return v.AsList();
  return {};
}

std::optional<std::string> presentText(framework::ResourceData* d, const char* name) {
  auto [v, ok] = d->GetOk(name);
  if (!ok || v.kind() != Value::Kind::kString) return std::nullopt;
  return v.AsString();
}

}  // namespace

const attrDescrs& worksheetDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"title", ""}, {"description", ""}, {"favourite", ""},     {"notes", ""},
      {"tags", ""},  {"graphs", ""},      {"smart_queries", ""},
  };
  return *t;
}

const attrDescrs& worksheetSmartQueryDescriptions() {
  static const attrDescrs* const t = new attrDescrs{{"name", ""}, {"query", ""}, {"order", ""}};
  return *t;
}

quorvaneWorksheet newWorksheet() {
  quorvaneWorksheet w;
  static_cast<api::Worksheet&>(w) = api::NewWorksheet();
  return w;
}

qv::Result<quorvaneWorksheet> loadWorksheet(api::API& client, const std::string& cid) {
  auto fetched = api::FetchWorksheet(client, cid);
  if (!fetched.ok()) return fetched.status();
  quorvaneWorksheet w;
  static_cast<api::Worksheet&>(w) = std::move(fetched).value();
  return w;
}

std::vector<std::string> apiToWorksheetGraphs(
    const std::optional<std::vector<api::WorksheetGraph>>& graphs) {
  std::vector<std::string> out;
  if (!graphs) return out;
  out.reserve(graphs->size());
  for (const api::WorksheetGraph& g : *graphs) out.push_back(g.GraphCID);
  return out;
}

framework::Set worksheetGraphsToState(const std::vector<std::string>& cids) {
  framework::Set s(framework::HashStringValue);
  for (const std::string& c : cids) s.Add(Value(c));
  return s;
}

qv::Status quorvaneWorksheet::ParseConfig(framework::ResourceData* d) {
  Title = presentText(d, "title").value_or("");
  if (auto v = presentText(d, "description")) Description = *v;
  if (auto v = presentText(d, "notes")) Notes = *v;
  Value fav = d->Get("favourite");
  Favorite = fav.kind() == Value::Kind::kBool && fav.AsBool();
  if (auto [v, ok] = d->GetOk("tags"); ok) Tags = derefStringList(flattenSet(v));
  if (auto [v, ok] = d->GetOk("graphs"); ok) {
    std::vector<std::string> cids = derefStringList(flattenSet(v));
    if (cids.empty()) {
      Graphs.reset();
    } else {
      std::vector<api::WorksheetGraph> graphs;
      graphs.reserve(cids.size());
      for (std::string& c : cids) graphs.push_back(api::WorksheetGraph{.GraphCID = std::move(c)});
      Graphs = std::move(graphs);
    }
  }
  if (auto [v, ok] = d->GetOk("smart_queries"); ok) {
    std::vector<Value> elems = items(v);
    std::vector<api::WorksheetSmartQuery> queries;
    queries.reserve(elems.size());
    for (const Value& e : elems) {
      if (e.kind() != Value::Kind::kMap) continue;
      const Value::Map& m = e.AsMap();
      api::WorksheetSmartQuery q;
      if (auto it = m.find("name"); it != m.end() && it->second.kind() == Value::Kind::kString) {
        q.Name = it->second.AsString();
      }
      if (auto it = m.find("query"); it != m.end() && it->second.kind() == Value::Kind::kString) {
        q.Query = it->second.AsString();
      }
      if (auto it = m.find("order"); it != m.end()) {
        std::vector<std::string> order;
        for (const Value& o : items(it->second)) {
          if (o.kind() == Value::Kind::kString) order.push_back(o.AsString());
        }
        q.Order = std::move(order);
      }
      queries.push_back(std::move(q));
    }
    SmartQueries = std::move(queries);
  }
  return qv::Status::OK();
}

qv::Status quorvaneWorksheet::Create(api::API& client) {
  auto created = api::CreateWorksheet(client, this);
  if (!created.ok()) return created.status();
  CID = created->CID;
  return qv::Status::OK();
}

qv::Status quorvaneWorksheet::Update(api::API& client) {
  auto updated = api::UpdateWorksheet(client, this);
  if (!updated.ok()) {
    return updated.status().WrapTemplate(
        qv::Sprintf("Unable to update worksheet %s: {{err}}", CID));
  }
  return qv::Status::OK();
}

std::shared_ptr<framework::Resource> resourceWorksheet() {
  framework::SchemaMap sq;
  sq["name"] = attr(ValueType::kString, true);
  sq["query"] = attr(ValueType::kString, true);
  sq["order"] = textSet();
  auto sqElem = std::make_shared<framework::Resource>();
  sqElem->Schema = convertToHelperSchema(worksheetSmartQueryDescriptions(), sq);

  framework::SchemaMap m;
  m["title"] = attr(ValueType::kString, true);
  m["description"] = attr(ValueType::kString, false);
  m["description"]->StateFn = suppressWhitespace;
  m["favourite"] = attr(ValueType::kBool, false);
  m["favourite"]->Default = Value(false);
  m["notes"] = attr(ValueType::kString, false);
  m["graphs"] = textSet();
  // An empty CID is not sent, so it would never read back.
  m["graphs"]->Elem = framework::NewSchema(
      {.Type = ValueType::kString, .ValidateFn = [](const Value& v, const std::string&) {
         framework::Diagnostics d;
         if (v.kind() == Value::Kind::kString && v.AsString().empty()) {
           d.errors.push_back(
               qv::Status::Error("Invalid graphs specified (\"\"): a graph CID must not be empty"));
         }
         return d;
       }});
  m["smart_queries"] = attr(ValueType::kSet, false);
  m["smart_queries"]->Elem = sqElem;
  m["tags"] = tagMakeConfigSchema();
  m["tags"]->SetFn = hashTagCaseBlind;

  auto r = std::make_shared<framework::Resource>();
  r->Schema = convertToHelperSchema(worksheetDescriptions(), m);
  r->Create = worksheetCreate;
  r->Read = worksheetRead;
  r->Update = worksheetUpdate;
  r->Delete = worksheetDelete;
  r->Exists = worksheetExists;
  r->Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough());
  return r;
}

qv::Status worksheetCreate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  quorvaneWorksheet w = newWorksheet();
  if (qv::Status s = w.ParseConfig(d); !s.ok()) {
    return s.WrapTemplate("error parsing graph schema during create: {{err}}");
  }
  if (qv::Status s = w.Create(*client); !s.ok()) {
    return s.WrapTemplate("error creating graph: {{err}}");
  }
  d->SetId(w.CID);
  return worksheetRead(d, meta);
}

qv::Status worksheetRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  QV_ASSIGN_OR_RETURN(quorvaneWorksheet w, loadWorksheet(*client, d->Id()));
  d->SetId(w.CID);
  (void)d->Set("title", w.Title);
  // Trimmed as the state function plans it, so configured surrounding blanks
  // show no change after apply.
  (void)d->Set("description", suppressWhitespace(Value(w.Description.value_or(""))));
  (void)d->Set("favourite", w.Favorite);
  (void)d->Set("notes", w.Notes.value_or(""));
  if (qv::Status s =
          d->Set("graphs", Value(worksheetGraphsToState(apiToWorksheetGraphs(w.Graphs))));
      !s.ok()) {
    return s.WrapTemplate(qv::Sprintf("Unable to store workspace %q attribute: {{err}}", "graphs"));
  }
  framework::Set tags = tagsToState(apiToTags(w.Tags.value_or(std::vector<std::string>{})));
  if (qv::Status s = d->Set("tags", Value(tags)); !s.ok()) {
    return s.WrapTemplate(qv::Sprintf("Unable to store workspace %q attribute: {{err}}", "tags"));
  }
  Value::List queries;
  for (const api::WorksheetSmartQuery& q :
       w.SmartQueries.value_or(std::vector<api::WorksheetSmartQuery>{})) {
    queries.push_back(Value(Value::Map{
        {"name", Value(q.Name)},
        {"query", Value(q.Query)},
        {"order", Value(q.Order.value_or(std::vector<std::string>{}))},
    }));
  }
  if (qv::Status s = d->Set("smart_queries", Value(queries)); !s.ok()) {
    return s.WrapTemplate(
        qv::Sprintf("unable to store worksheet %q attribute: {{err}}", "smart_queries"));
  }
  return qv::Status::OK();
}

qv::Status worksheetUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  quorvaneWorksheet w = newWorksheet();
  QV_RETURN_IF_ERROR(w.ParseConfig(d));
  w.CID = d->Id();
  if (qv::Status s = w.Update(*client); !s.ok()) {
    return s.WrapTemplate(qv::Sprintf("unable to update worksheet %q: {{err}}", d->Id()));
  }
  return worksheetRead(d, meta);
}

qv::Status worksheetDelete(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  if (auto r = api::DeleteWorksheetByCID(*client, d->Id()); !r.ok()) {
    return r.status().WrapTemplate(qv::Sprintf("unable to delete worksheet %q: {{err}}", d->Id()));
  }
  d->SetId("");
  return qv::Status::OK();
}

qv::Result<bool> worksheetExists(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  auto w = api::FetchWorksheet(*client, d->Id());
  if (!w.ok()) {
    // Deleted outside Terraform: absent, so the next plan creates it again.
    if (api::IsNotFound(w.status())) return false;
    return w.status();
  }
  return !w->CID.empty();
}

}  // namespace quorvane
