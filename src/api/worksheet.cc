/*
 * Describes worksheets and their parts to the JSON layer and passes each operation to the shared
 * endpoint templates together with WorksheetKind. The field tables tie JSON names to members, and
 * they and the kind are built once, at first use.
 */
#include "api/worksheet.h"

namespace api {

using json::kOmitEmpty;
using json::Member;

const json::Fields<WorksheetGraph>& WorksheetGraph::JSONFields() {
  using R = WorksheetGraph;
  static const json::Fields<R> f{
      Member("graph", &R::GraphCID),
  };
  return f;
}

const json::Fields<WorksheetSmartQuery>& WorksheetSmartQuery::JSONFields() {
  using R = WorksheetSmartQuery;
  static const json::Fields<R> f{
      Member("name", &R::Name),
      Member("order", &R::Order),
      Member("query", &R::Query),
  };
  return f;
}

// Of these members just "_cid" and "smart_queries" carry kOmitEmpty; a new member needs the same
// choice made for it.
const json::Fields<Worksheet>& Worksheet::JSONFields() {
  using R = Worksheet;
  static const json::Fields<R> f{
      Member("_cid", &R::CID, kOmitEmpty),
      Member("description", &R::Description),
      Member("favorite", &R::Favorite),
      Member("graphs", &R::Graphs),
      Member("notes", &R::Notes),
      Member("smart_queries", &R::SmartQueries, kOmitEmpty),
      Member("tags", &R::Tags),
      Member("title", &R::Title),
  };
  return f;
}

const Kind& WorksheetKind() {
  static const Kind k = Kind::Family("worksheet", "worksheets", "/worksheet");
  return k;
}

Result<Worksheet> FetchWorksheet(API& a, const CIDType& cid) {
  // The record type is named because the arguments do not reveal it; Update and Create deduce it
  // from cfg, even when cfg is null.
  return endpoint::Fetch<Worksheet>(a, WorksheetKind(), cid);
}

Result<std::vector<Worksheet>> FetchWorksheets(API& a) {
  return endpoint::FetchAll<Worksheet>(a, WorksheetKind());
}

Result<Worksheet> UpdateWorksheet(API& a, const Worksheet* cfg) {
  return endpoint::Update(a, WorksheetKind(), cfg);
}

Result<Worksheet> CreateWorksheet(API& a, const Worksheet* cfg) {
  return endpoint::Create(a, WorksheetKind(), cfg);
}

Result<bool> DeleteWorksheet(API& a, const Worksheet* cfg) {
  return endpoint::Delete(a, WorksheetKind(), cfg);
}

Result<bool> DeleteWorksheetByCID(API& a, const CIDType& cid) {
  return endpoint::DeleteByCID(a, WorksheetKind(), cid);
}

Result<std::vector<Worksheet>> SearchWorksheets(API& a, const SearchQueryType* query,
                                                const SearchFilterType* filter) {
  return endpoint::Search<Worksheet>(a, WorksheetKind(), query, filter);
}

Worksheet NewWorksheet() {
  Worksheet w;
  // A default Worksheet has no graphs list at all; emplace makes one that is present with no
  // elements, a difference the optional keeps.
  w.Graphs.emplace();
  return w;
}

}  // namespace api
