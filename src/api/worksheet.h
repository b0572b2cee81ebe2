// Worksheets: a titled collection of graphs and smart queries. Records, their
// JSON form and the endpoint operations on "/worksheet".
//
// Records are plain values; the operations return new records and never change
// the one given. Every failure comes back as a Status and no record with it.
// The operations keep no state and may run at once on one API.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

struct WorksheetGraph {
  std::string GraphCID;
  static const json::Fields<WorksheetGraph>& JSONFields();
};

struct WorksheetSmartQuery {
  std::string Name;
  std::optional<std::vector<std::string>> Order;
  std::string Query;
  static const json::Fields<WorksheetSmartQuery>& JSONFields();
};

struct Worksheet {
  std::string CID;
  std::optional<std::string> Description;
  bool Favorite = false;
  std::optional<std::vector<WorksheetGraph>> Graphs;
  std::optional<std::string> Notes;
  std::optional<std::vector<WorksheetSmartQuery>> SmartQueries;
  std::optional<std::vector<std::string>> Tags;
  std::string Title;
  static const json::Fields<Worksheet>& JSONFields();
};

const Kind& WorksheetKind();

Result<Worksheet> FetchWorksheet(API& a, const CIDType& cid);
Result<std::vector<Worksheet>> FetchWorksheets(API& a);
Result<Worksheet> UpdateWorksheet(API& a, const Worksheet* cfg);
Result<Worksheet> CreateWorksheet(API& a, const Worksheet* cfg);
Result<bool> DeleteWorksheet(API& a, const Worksheet* cfg);
Result<bool> DeleteWorksheetByCID(API& a, const CIDType& cid);
Result<std::vector<Worksheet>> SearchWorksheets(API& a, const SearchQueryType* query,
                                                const SearchFilterType* filter);

// Every field empty or absent except Graphs, which is present and empty.
Worksheet NewWorksheet();

}  // namespace api
