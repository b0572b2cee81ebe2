// The quorvane_graph resource: one graph of the service (title, texts, styles,
// axis settings, plotted metrics, metric clusters, guides, tags), identified by
// its CID. resourceGraph builds the definition (schema with descriptions, five
// handlers, the pass-through importer); quorvaneGraph translates between the
// configuration and the service's record (axes "l"/"r", a check as a number,
// the function in the open-typed derive field, axis bounds as numbers).
//
// Overlay sets live inside the graph record but are managed by their own
// resource; every read-modify-write of one graph inside this process holds
// lockGraph(cid), and a graph update keeps the overlay sets, composites and
// access keys the service holds.
//
// Handlers keep no state between calls beyond the per-graph locks and share
// only the provider's API client. Errors come back as Status values.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "api/graph.h"
#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "quorvane/descriptions.h"
#include "quorvane/validators.h"

namespace quorvane {

const attrDescrs& graphDescriptions();
const attrDescrs& graphMetricDescriptions();
const attrDescrs& graphGuideDescriptions();
const attrDescrs& graphMetricClusterDescriptions();

const validStringValues& validGraphAggregates();
const validStringValues& validGraphAxes();
const validStringValues& validGraphFunctions();
const validStringValues& validGraphLineStyles();
const validStringValues& validGraphStyles();
const validStringValues& validMetricTypes();

struct quorvaneGraph : api::Graph {
  // Fills the record from the configuration, then runs Validate.
  qv::Status ParseConfig(framework::ResourceData* d);
  // The first broken rule of the datapoints, then of the metric clusters.
  qv::Status Validate() const;
  // Posts the record and takes the new CID (nothing else of the reply).
  qv::Status Create(api::API& client);
  // Sends the record to its CID with the overlay sets, composites and access
  // keys the service holds, fetched under lockGraph(CID) first: the fetch's
  // error unchanged, "Unable to update graph %s: {{err}}" around the update's.
  qv::Status Update(api::API& client);
};

// A wrapper around api::NewGraph().
quorvaneGraph newGraph();

// Fetches the graph at cid; the fetch's own error on failure.
qv::Result<quorvaneGraph> loadGraph(api::API& client, const std::string& cid);

// The attribute writes of a read, from a fetched record (after the identifier
// is set). Converts every datapoint and cluster before writing anything.
qv::Status graphToState(framework::ResourceData* d, const api::Graph& g);

// The mutex of one graph, by CID ("/graph/" added to a bare id), for the life
// of the process. Held around each fetch-change-update of that graph (taken
// with qv::AnnouncedLock: waiting for it is waiting for the service).
std::mutex& lockGraph(const std::string& cid);

std::shared_ptr<framework::Resource> resourceGraph();

qv::Status graphCreate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status graphRead(framework::ResourceData* d, const framework::Meta& meta);
qv::Status graphUpdate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status graphDelete(framework::ResourceData* d, const framework::Meta& meta);
qv::Result<bool> graphExists(framework::ResourceData* d, const framework::Meta& meta);

// Axis bounds as the read prints them: plain decimal, no exponent, the fewest
// digits that read back to the same value (100 -> "100", 0.25 -> "0.25").
std::string formatAxisFloat(double v);

}  // namespace quorvane
