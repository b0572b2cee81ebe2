#include "quorvane/metric_cluster.h"

#include <utility>

#include "base/format.h"

namespace quorvane {

qv::Result<quorvaneMetricCluster> loadMetricCluster(api::API& client, const std::string& cid) {
  auto fetched = api::FetchMetricCluster(client, cid, "");
  if (!fetched.ok()) return fetched.status();
  quorvaneMetricCluster mc;
  static_cast<api::MetricCluster&>(mc) = std::move(fetched).value();
  return mc;
}

qv::Status quorvaneMetricCluster::Create(api::API& client) {
  auto created = api::CreateMetricCluster(client, this);
  if (!created.ok()) return created.status();
  CID = created->CID;
  return qv::Status::OK();
}

qv::Status quorvaneMetricCluster::Update(api::API& client) {
  auto updated = api::UpdateMetricCluster(client, this);
  if (!updated.ok()) {
    return updated.status().WrapTemplate(
        qv::Sprintf("Unable to update stream group %s: {{err}}", CID));
  }
  return qv::Status::OK();
}

qv::Status quorvaneMetricCluster::Validate() const {
  if (!Queries || Queries->empty()) {
    return qv::Status::Error("there must be at least one stream group query present");
  }
  return qv::Status::OK();
}

}  // namespace quorvane
