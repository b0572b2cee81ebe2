// The quorvane_collector data source: one collector (the service's broker) by
// its CID, read from the service and never changed.
//
// The constructor builds a fresh definition per call; the read handler works on
// its own accessor and shares only the provider's client, so reads may run at
// once. A fetch error is returned as the client made it, with nothing written.
#pragma once

#include <memory>
#include <string>

#include "api/broker.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "quorvane/descriptions.h"

namespace quorvane {

// Attribute name -> description, read by direct look-up (no warnings).
const std::map<schemaAttr, std::string>& collectorDescriptions();

std::shared_ptr<framework::Resource> dataSourceQuorvaneCollector();

qv::Status dataSourceQuorvaneCollectorRead(framework::ResourceData* d, const framework::Meta& meta);

// One map per collector instance, holding only the fields that have a value.
framework::Value::List collectorDetailsToState(const api::Broker& broker);

}  // namespace quorvane
