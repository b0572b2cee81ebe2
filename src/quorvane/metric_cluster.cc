/*
 * Binds the shared lifecycle templates to the API's metric cluster calls, so taking the new CID
 * and wrapping errors happen in the templates. Update needs the CID set beforehand, since its
 * error text quotes it.
 */
#include "quorvane/metric_cluster.h"

#include <utility>

#include "quorvane/lifecycle.h"

namespace quorvane {

qv::Result<quorvaneMetricCluster> loadMetricCluster(api::API& client, const std::string& cid) {
  return wrapFetched<quorvaneMetricCluster>(api::FetchMetricCluster(client, cid, ""));
}

qv::Status quorvaneMetricCluster::Create(api::API& client) {
  return createRecord(this, client, api::CreateMetricCluster);
}

qv::Status quorvaneMetricCluster::Update(api::API& client) {
  return updateRecord(*this, client, api::UpdateMetricCluster,
                      "Unable to update stream group %s: {{err}}");
}

qv::Status quorvaneMetricCluster::Validate() const {
  // An unset list and an empty one are refused alike; the first test also guards the dereference.
  if (!Queries || Queries->empty()) {
    return qv::Status::Error("there must be at least one stream group query present");
  }
  return qv::Status::OK();
}

}  // namespace quorvane
