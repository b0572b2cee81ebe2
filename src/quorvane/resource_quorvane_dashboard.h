// The quorvane_dashboard resource: a grid of widgets with display options and
// access configurations, identified by its CID. resourceDashboard builds the
// definition (schema, five handlers, the pass-through importer);
// quorvaneDashboard turns the configuration into the service's record.
//
// Handlers keep no state between calls and share only the provider's API
// client, so they may run at once; create switches the client's atomic debug
// flag on. Errors come back as Status values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/dashboard.h"
#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"

namespace quorvane {

struct quorvaneDashboard : api::Dashboard {
  // Fills the record from the configuration; never fails.
  qv::Status ParseConfig(framework::ResourceData* d);
  // Turns the client's debug flag on, posts the record, takes CID and UUID.
  qv::Status Create(api::API& client);
  // Sends the record to its CID: "Unable to update dashboard %s: {{err}}".
  qv::Status Update(api::API& client);
  qv::Status Validate() const { return qv::Status::OK(); }
};

quorvaneDashboard newDashboard();

// Fetches the dashboard at cid; the fetch's own error on failure.
qv::Result<quorvaneDashboard> loadDashboard(api::API& client, const std::string& cid);

// One widget element per record widget, in record order, in the form the
// widget block declares (one settings element each).
framework::Value::List dashboardWidgetsToState(const std::vector<api::DashboardWidget>& widgets);

// The canonical text of the widget list (sorted by widget_id in place) and its
// string hash.
std::string widgetsCanonicalText(framework::Value::List& widgets);
int hashWidgets(framework::Value::List& widgets);

std::shared_ptr<framework::Resource> resourceDashboard();

qv::Status dashboardCreate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status dashboardRead(framework::ResourceData* d, const framework::Meta& meta);
qv::Status dashboardUpdate(framework::ResourceData* d, const framework::Meta& meta);
qv::Status dashboardDelete(framework::ResourceData* d, const framework::Meta& meta);
qv::Result<bool> dashboardExists(framework::ResourceData* d, const framework::Meta& meta);

}  // namespace quorvane
