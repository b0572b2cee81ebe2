// The quorvane_check resource: one check of the service (a check bundle),
// identified by its CID. resourceCheck builds the definition (schema, five
// handlers, pass-through importer); the handlers turn the configuration into a
// check bundle through quorvaneCheck, send it with the API client, and write
// the fetched record back into state.
//
// Handlers of different resources may run at once; each call works on its own
// wrapper and shares only the provider's API client. Building two definitions
// at once is safe: the descriptions written into the shared check-type block
// schemas are written under a lock. Errors come back as Status values.
#pragma once

#include <memory>
#include <string>

#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "quorvane/check.h"
#include "quorvane/descriptions.h"

namespace quorvane {

// The description tables of the check's top level and of its collector and
// metric filter blocks (built on first use, then only read).
const attrDescrs& checkDescriptions();
const attrDescrs& checkCollectorDescriptions();
const attrDescrs& checkMetricFilterDescriptions();
// The metric block's table: the very table of the metric resource.
const attrDescrs& checkMetricDescriptions();

std::shared_ptr<framework::Resource> resourceCheck();

qv::Status checkCreate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status checkRead(framework::ResourceData* d, const framework::Meta& meta);
qv::Status checkUpdate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status checkDelete(framework::ResourceData* d, const framework::Meta& meta);
qv::Result<bool> checkExists(framework::ResourceData* d, const framework::Meta& meta);

}  // namespace quorvane
