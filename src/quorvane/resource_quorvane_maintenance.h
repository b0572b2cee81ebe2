// The quorvane_maintenance resource: one maintenance window of the service
// (what it covers, for which severities, from when to when), identified by its
// CID. resourceMaintenance builds the definition (schema, five handlers, the
// unescaping importer); quorvaneMaintenance turns the configuration into the
// service's record, whose times are Unix seconds where the configuration gives
// RFC 3339 texts.
//
// Handlers keep no state between calls and share only the provider's API
// client, so they may run at once. Errors come back as Status values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/maintenance.h"
#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "quorvane/descriptions.h"

namespace quorvane {

// The resource wrapper: the service record and the steps that fill and send it.
struct quorvaneMaintenance : api::Maintenance {
  // Fills the record from the configuration; never fails.
  qv::Status ParseConfig(framework::ResourceData* d);
  // Posts the record and takes the new CID.
  qv::Status Create(api::API& client);
  // Sends the record to its CID: "Unable to update maintenance %s: {{err}}".
  qv::Status Update(api::API& client);
};

// A wrapper with an empty record.
quorvaneMaintenance newMaintenance();

// The descriptions of the resource's attributes.
const attrDescrs& maintenanceDescriptions();

// Fetches the window at cid; the fetch's own error on failure.
qv::Result<quorvaneMaintenance> loadMaintenance(api::API& client, const std::string& cid);

std::shared_ptr<framework::Resource> resourceMaintenance();

qv::Status maintenanceCreate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status maintenanceRead(framework::ResourceData* d, const framework::Meta& meta);
qv::Status maintenanceUpdate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status maintenanceDelete(framework::ResourceData* d, const framework::Meta& meta);
qv::Result<bool> maintenanceExists(framework::ResourceData* d, const framework::Meta& meta);

// RFC 3339 date and time ("2020-01-01T10:00:00+02:00", an optional fraction of
// a second) to whole seconds since 1970-01-01T00:00:00Z, the fraction dropped.
qv::Result<int64_t> parseRFC3339Seconds(const std::string& text);
// Unix seconds as RFC 3339 in the process's local time zone: "Z" when the
// zone's offset at that instant is zero, else the signed offset.
std::string formatRFC3339Local(int64_t seconds);

}  // namespace quorvane
