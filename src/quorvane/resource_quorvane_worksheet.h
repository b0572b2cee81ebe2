// The quorvane_worksheet resource: a titled collection of graphs (by CID) and
// smart queries, with description, notes, a favourite flag and tags,
// identified by its CID. resourceWorksheet builds the definition (schema with
// descriptions, five handlers, the pass-through importer);
// quorvaneWorksheet turns the configuration into the service's record.
//
// Handlers keep no state between calls and share only the provider's API
// client, so they may run at once. The description tables are built on first
// use (the start-up step forces it) and only read afterwards. Errors come back
// as Status values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/worksheet.h"
#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/set.h"
#include "quorvane/descriptions.h"

namespace quorvane {

const attrDescrs& worksheetDescriptions();
const attrDescrs& worksheetSmartQueryDescriptions();

struct quorvaneWorksheet : api::Worksheet {
  // Fills the record from the configuration; never fails.
  qv::Status ParseConfig(framework::ResourceData* d);
  // Posts the record and takes the new CID (nothing else of the reply).
  qv::Status Create(api::API& client);
  // Sends the record to its CID: "Unable to update worksheet %s: {{err}}".
  qv::Status Update(api::API& client);
};

// A wrapper around api::NewWorksheet(): an empty, present graph list.
quorvaneWorksheet newWorksheet();

// Fetches the worksheet at cid; the fetch's own error on failure.
qv::Result<quorvaneWorksheet> loadWorksheet(api::API& client, const std::string& cid);

// The graphs' CIDs in order, none dropped.
std::vector<std::string> apiToWorksheetGraphs(
    const std::optional<std::vector<api::WorksheetGraph>>& graphs);
// A set of the texts under the string hash.
framework::Set worksheetGraphsToState(const std::vector<std::string>& cids);

std::shared_ptr<framework::Resource> resourceWorksheet();

qv::Status worksheetCreate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status worksheetRead(framework::ResourceData* d, const framework::Meta& meta);
qv::Status worksheetUpdate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status worksheetDelete(framework::ResourceData* d, const framework::Meta& meta);
qv::Result<bool> worksheetExists(framework::ResourceData* d, const framework::Meta& meta);

}  // namespace quorvane
