// The quorvane_metric_cluster resource: a named set of metric queries, each
// selecting metric streams and naming the operation on them, identified by its
// CID. resourceMetricCluster builds the definition (schema with descriptions,
// five handlers, the pass-through importer).
//
// Handlers keep no state between calls and share only the provider's API
// client, so they may run at once. The description tables are built on first
// use (the start-up step forces it) and only read afterwards. Errors come back
// as Status values.
#pragma once

#include <memory>
#include <string>

#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/set.h"
#include "quorvane/descriptions.h"
#include "quorvane/metric_cluster.h"
#include "quorvane/validators.h"

namespace quorvane {

const attrDescrs& metricClusterDescriptions();
const attrDescrs& metricClusterQueryDescriptions();

// The 13 operations a query may name, in the order the validator prints them.
const validStringValues& validMetricClusterQueryTypes();

std::shared_ptr<framework::Resource> resourceMetricCluster();

qv::Status metricClusterCreate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status metricClusterRead(framework::ResourceData* d, const framework::Meta& meta);
qv::Status metricClusterUpdate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status metricClusterDelete(framework::ResourceData* d, const framework::Meta& meta);
qv::Result<bool> metricClusterExists(framework::ResourceData* d, const framework::Meta& meta);

// The text one query element is identified by: the definition's length in
// decimal, a colon, the definition, then the type. The length keeps two
// different queries whose texts merely join alike ("acounter_" + "stddev",
// "a" + "counter_stddev") apart.
std::string metricClusterQueryHashText(const framework::Value& element);
// The set hash of one query element: the string hash of its hash text.
framework::HashCode metricClusterQueryChecksum(framework::Value& element);

}  // namespace quorvane
