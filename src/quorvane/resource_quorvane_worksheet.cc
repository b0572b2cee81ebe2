#include "quorvane/resource_quorvane_worksheet.h"

#include <utility>

#include "api/main.h"
#include "base/format.h"
#include "quorvane/conversions.h"
#include "quorvane/element.h"
#include "quorvane/lifecycle.h"
#include "quorvane/provider_context.h"
#include "quorvane/schema_builders.h"
#include "quorvane/state_writer.h"
#include "quorvane/tags.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

namespace {

// An empty CID is not sent, so it would never read back.
framework::Diagnostics validateGraphCID(const Value& v, const std::string&) {
  framework::Diagnostics d;
  // Only emptiness is refused: "" gives one error, "abc" passes although it is no graph path, and
  // a value that is not a string passes unchecked.
  if (v.kind() == Value::Kind::kString && v.AsString().empty()) {
    d.errors.push_back(
        qv::Status::Error("Invalid graphs specified (\"\"): a graph CID must not be empty"));
  }
  return d;
}

}  // namespace

const attrDescrs& worksheetDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"title", "The title of the worksheet"},
      {"description", "A description of the worksheet; read back trimmed"},
      {"favourite", "Whether the worksheet is marked as a favourite"},
      {"notes", "Notes about the worksheet"},
      {"tags",
       "Tags of the worksheet, each \"category:value\" (a bare word is refused); read back "
       "lower-cased, compared without regard to case"},
      {"graphs", "The CIDs of the graphs the worksheet shows (\"/graph/<id>\")"},
      {"smart_queries", "A smart query: a named search whose matching graphs the worksheet shows"},
  };
  return *t;
}

const attrDescrs& worksheetSmartQueryDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"name", "The name of the smart query"},
      {"query", "The search that selects the graphs"},
      {"order", "The keys the matching graphs are ordered by"},
  };
  return *t;
}

quorvaneWorksheet newWorksheet() { return wrapRecord<quorvaneWorksheet>(api::NewWorksheet()); }

qv::Result<quorvaneWorksheet> loadWorksheet(api::API& client, const std::string& cid) {
  return wrapFetched<quorvaneWorksheet>(api::FetchWorksheet(client, cid));
}

std::vector<std::string> apiToWorksheetGraphs(
    const std::optional<std::vector<api::WorksheetGraph>>& graphs) {
  std::vector<std::string> out;
  if (!graphs) return out;
  out.reserve(graphs->size());
  for (const api::WorksheetGraph& g : *graphs) out.push_back(g.GraphCID);
  return out;
}

// The set has no order, so graphs that the service returns in another order show no change, and a
// CID listed twice counts once.
framework::Set worksheetGraphsToState(const std::vector<std::string>& cids) {
  framework::Set s(framework::HashStringValue);
  for (const std::string& c : cids) s.Add(Value(c));
  return s;
}

// Title and favourite are always assigned; the other fields are touched only when the
// configuration gives a value, and otherwise keep what newWorksheet put there. The CID is not set
// here.
qv::Status quorvaneWorksheet::ParseConfig(framework::ResourceData* d) {
  Title = text(d, "title");
  if (auto v = optionalText(d, "description")) Description = *v;
  if (auto v = optionalText(d, "notes")) Notes = *v;
  Favorite = flag(d, "favourite");
  if (auto [v, ok] = d->GetOk("tags"); ok) Tags = derefStringList(flattenSet(v));
  if (auto [v, ok] = d->GetOk("graphs"); ok) {
    std::vector<std::string> cids = derefStringList(flattenSet(v));
    // Present but without texts: the list is dropped altogether, unlike the case where GetOk
    // reports nothing, which leaves newWorksheet's empty list in place.
    if (cids.empty()) {
      Graphs.reset();
    } else {
      std::vector<api::WorksheetGraph> graphs;
      graphs.reserve(cids.size());
      for (std::string& c : cids) graphs.push_back(api::WorksheetGraph{.GraphCID = std::move(c)});
      Graphs = std::move(graphs);
    }
  }
  if (std::vector<Value::Map> elems = blocks(d, "smart_queries"); !elems.empty()) {
    std::vector<api::WorksheetSmartQuery> queries;
    queries.reserve(elems.size());
    for (const Value::Map& e : elems) {
      // Designated initialisers must follow the order of the struct's fields, hence order before
      // query.
      queries.push_back(api::WorksheetSmartQuery{
          .Name = text(e, "name"), .Order = texts(e, "order"), .Query = text(e, "query")});
    }
    SmartQueries = std::move(queries);
  }
  return qv::Status::OK();
}

qv::Status quorvaneWorksheet::Create(api::API& client) {
  return createRecord(this, client, api::CreateWorksheet);
}

// The record needs its CID beforehand, since ParseConfig does not supply it.
qv::Status quorvaneWorksheet::Update(api::API& client) {
  return updateRecord(*this, client, api::UpdateWorksheet,
                      "Unable to update worksheet %s: {{err}}");
}

std::shared_ptr<framework::Resource> resourceWorksheet() {
  framework::SchemaMap smartQuery =
      convertToHelperSchema(worksheetSmartQueryDescriptions(),
                            {
                                {"name", attr({.Type = ValueType::kString, .Required = true})},
                                {"query", attr({.Type = ValueType::kString, .Required = true})},
                                {"order", textSet({.Optional = true})},
                            });
  return std::make_shared<framework::Resource>(framework::Resource{
      .Schema = convertToHelperSchema(
          worksheetDescriptions(),
          {
              {"title", attr({.Type = ValueType::kString, .Required = true})},
              {"description",
               attr({.Type = ValueType::kString, .Optional = true, .Equivalent = sameTrimmed})},
              {"favourite", attr({.Type = ValueType::kBool, .Optional = true, .Default = false})},
              {"notes", attr({.Type = ValueType::kString, .Optional = true})},
              // Any other text names no graph the worksheet could show.
              {"graphs",
               textSet(
                   {.Optional = true},
                   {.ValidateFn = validateFuncs(
                        {validateGraphCID,
                         validateRegexp("graphs", "^/graph/[A-Za-z0-9_-]+$",
                                        "a graph CID, \"/graph/<id>\" (quorvane_graph.x.id)")})})},
              {"smart_queries", setBlock({.Optional = true}, smartQuery)},
              {"tags", tagMakeCaseBlindSchema()},
          }),
      .Create = worksheetCreate,
      .Read = worksheetRead,
      .Update = worksheetUpdate,
      .Delete = worksheetDelete,
      .Exists = worksheetExists,
      .Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough()),
      .Description = "A worksheet: a collection of graphs, listed or found by smart queries.",
  });
}

// Create failures read "error creating graph: ...", as users of the
// worksheet's create have always seen them; the other handlers say worksheet.
qv::Status worksheetCreate(framework::ResourceData* d, const framework::Meta& meta) {
  // Create keeps only the CID of the reply, so worksheetRead is passed along to fill the state
  // from the service.
  return createObject(d, meta, newWorksheet(), "graph", worksheetRead);
}

qv::Status worksheetRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  // A failed fetch returns here, before the id or any attribute is touched.
  QV_ASSIGN_OR_RETURN(quorvaneWorksheet w, loadWorksheet(*client, d->Id()));
  d->SetId(w.CID);
  stateWriter state(d, "Unable to store workspace %q attribute: {{err}}");
  state.Set("title", w.Title);
  // Trimmed, the form the service's text reads back in; the framework keeps a
  // written text that differs only in its surrounding blanks.
  state.Set("description", suppressWhitespace(Value(w.Description.value_or(""))));
  state.Set("favourite", w.Favorite);
  state.Set("notes", w.Notes.value_or(""));
  state.Set("graphs", Value(worksheetGraphsToState(apiToWorksheetGraphs(w.Graphs))));
  // Lower-cased by tagsToState, so "Env:Prod" from the service is stored as "env:prod"; the
  // schema's case-blind hash gives the configured spelling the same code.
  state.Set("tags", Value(tagsToState(apiToTags(w.Tags.value_or(std::vector<std::string>{})))));
  Value::List queries;
  for (const api::WorksheetSmartQuery& q :
       w.SmartQueries.value_or(std::vector<api::WorksheetSmartQuery>{})) {
    queries.push_back(Value(Value::Map{
        {"name", Value(q.Name)},
        {"query", Value(q.Query)},
        {"order", Value(q.Order.value_or(std::vector<std::string>{}))},
    }));
  }
  // Written even when empty, so queries removed on the service leave the state too. The third
  // argument replaces the writer's template for this attribute only.
  state.Set("smart_queries", Value(queries), "unable to store worksheet %q attribute: {{err}}");
  return state.status();
}

// Starts from a fresh record rather than the fetched one, so for an attribute dropped from the
// configuration the record holds newWorksheet's value, not the service's last one.
qv::Status worksheetUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  return updateObject(d, meta, newWorksheet(), "worksheet", worksheetRead);
}

qv::Status worksheetDelete(framework::ResourceData* d, const framework::Meta& meta) {
  return deleteObject(d, meta, api::DeleteWorksheetByCID, "worksheet");
}

qv::Result<bool> worksheetExists(framework::ResourceData* d, const framework::Meta& meta) {
  return objectExists(d, meta, api::FetchWorksheet);
}

}  // namespace quorvane
