// The quorvane_overlay_set resource: one overlay set attached to an existing
// graph. The service keeps no object for it: it is the entry of the graph's map
// of overlay sets under a random six-letter key, and that key is the resource
// identifier. Create, update and delete fetch the graph, change the map and
// send the whole graph back, holding the graph's lock (lockGraph) from fetch to
// update, so overlapping changes to one graph in this process don't lose each
// other's entry.
//
// Handlers keep no state of their own and share only the provider's API client
// and the per-graph locks. Errors come back as Status values.
#pragma once

#include <memory>
#include <string>

#include "api/graph.h"
#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "quorvane/descriptions.h"

namespace quorvane {

struct quorvaneOverlaySet {
  std::string OverlaySetID;
  std::string GraphCID;
  api::GraphOverlaySet GraphOverlaySet;

  // Fills the entry from the configuration; never fails.
  qv::Status ParseConfig(framework::ResourceData* d);
  // Adds the entry to the graph under a new key (one not yet in its map).
  qv::Status Create(api::API& client);
  // Replaces (or adds back) the entry under OverlaySetID.
  qv::Status Update(api::API& client);
  // Accepts every entry.
  qv::Status Validate() const;
};

// An empty wrapper whose overlay map exists and is empty.
quorvaneOverlaySet newOverlaySet();

// Fetches the graph and takes the entry under key (an empty one when missing;
// an empty wrapper when the graph has no map). The fetch's error on failure.
qv::Result<quorvaneOverlaySet> loadOverlaySet(api::API& client, const std::string& graphCID,
                                              const std::string& key);

// n letters drawn uniformly from a-z and A-Z with the process-wide source.
std::string randStringBytes(int n);

std::shared_ptr<framework::Resource> resourceOverlaySet();

// The descriptions of the top level and of the overlays, data_opts and ui_specs blocks.
const attrDescrs& overlaySetDescriptions();
const attrDescrs& overlaySetOverlayDescriptions();
const attrDescrs& overlaySetDataOptsDescriptions();
const attrDescrs& overlaySetUISpecsDescriptions();

qv::Status overlaySetCreate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status overlaySetRead(framework::ResourceData* d, const framework::Meta& meta);
qv::Status overlaySetUpdate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status overlaySetDelete(framework::ResourceData* d, const framework::Meta& meta);
qv::Result<bool> overlaySetExists(framework::ResourceData* d, const framework::Meta& meta);

// The importer: "<graph CID>/<key>" (as "/graph/12/abcDEF") sets graph_cid and
// the key; any other identifier is taken unchanged as the key.
qv::Result<std::vector<std::shared_ptr<framework::ResourceData>>> overlaySetImport(
    std::shared_ptr<framework::ResourceData> d, const framework::Meta& meta);

}  // namespace quorvane
