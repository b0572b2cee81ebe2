// The provider definition: settings, data sources, resources and the configure
// hook that builds the provider context (provider_context.h); and the start-up
// step that builds the process-wide tables before serving. Only provider.cc
// sees every resource; the resources reach the client through the context.
//
// Provider() builds a new, independent definition per call and may run from
// several threads at once (definition builds are serialised, since they write
// descriptions into the shared check-type block schemas). Configure builds one
// API client per provider instance; its only failure is a client that cannot be
// built, reported as "Error initializing Quorvane: ...".
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"

namespace quorvane {

// The service's public API endpoint, used when neither api_url nor
// QUORVANE_API_URL says otherwise.
inline constexpr char defaultQuorvaneAPIURL[] = "https://api.quorvane.example/v2";

// The provider definition (the framework's provider factory).
std::shared_ptr<framework::Provider> Provider();

// Builds the API client and the context from the settings; terraformVersion
// goes into the application name "Terraform v<version>".
qv::Result<framework::Meta> providerConfigure(framework::ResourceData* d,
                                              const std::string& terraformVersion);

// "Terraform v" followed by the Terraform version of the latest configure
// ("unk" before any).
std::string tfAppName();

// The start-up step: builds the description tables, the known check types, the
// Consul health-path expression and the check-type block elements. Runs once
// per process (later calls return at once); main runs it before serving and
// Provider() makes sure it has run.
void initStartupTables();

// Setting name -> description of the provider settings.
const std::map<std::string, std::string>& providerDescriptions();

}  // namespace quorvane
