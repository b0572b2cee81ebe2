// The quorvane_metric_cluster resource wrapper: the service's MetricCluster
// record with the steps that check and send it, and the fetch that loads one.
//
// Plain values without shared state; the steps may run at once on one API
// client. Failures come back as Status values.
#pragma once

#include <string>

#include "api/metric_cluster.h"
#include "base/status.h"
#include "framework/resource_data.h"

namespace quorvane {

struct quorvaneMetricCluster : api::MetricCluster {
  // Fills the record from the configuration, then runs Validate.
  qv::Status ParseConfig(framework::ResourceData* d);
  // Posts the record and takes the new CID (nothing else of the reply).
  qv::Status Create(api::API& client);
  // Sends the record to its CID: "Unable to update stream group %s: {{err}}".
  qv::Status Update(api::API& client);
  // "there must be at least one stream group query present" without queries.
  qv::Status Validate() const;
};

// Fetches the metric cluster at cid without extras; the fetch's own error on
// failure.
qv::Result<quorvaneMetricCluster> loadMetricCluster(api::API& client, const std::string& cid);

}  // namespace quorvane
