// The quorvane_metric resource: one metric definition kept only in Terraform's
// state. Its identifier is a random UUID; its handlers call no service.
//
// Handlers work on the resource data of one call; nothing is shared.
#pragma once

#include <memory>

#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"

namespace quorvane {

std::shared_ptr<framework::Resource> resourceMetric();

qv::Status metricCreate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status metricRead(framework::ResourceData* d, const framework::Meta& meta);
qv::Status metricUpdate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status metricDelete(framework::ResourceData* d, const framework::Meta& meta);
qv::Result<bool> metricExists(framework::ResourceData* d, const framework::Meta& meta);

}  // namespace quorvane
