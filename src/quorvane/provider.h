// The provider definition: settings, data sources, resources and the configure
// hook that builds the provider context (provider_context.h); and the step
// that builds the process-wide tables at once. Only provider.cc
// sees every resource; the resources reach the client through the context.
//
// Provider() and servedProvider() build a new, independent definition per call
// and may run from several threads at once (definition builds, also those on
// first use, are serialised, since they write descriptions into the shared
// check-type block schemas). Configure builds one API client per provider
// instance; its only failure is a client that cannot be built, reported as
// "Error initializing Quorvane: ...".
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

// The provider definition with every resource and data source built (for
// tests and the docs generator, which read them all).
std::shared_ptr<framework::Provider> Provider();

// The same definition as the server takes it: each resource and data source
// built on first use of its type (framework::Provider::ResourceFuncs), so a
// start costs only what its calls need.
std::shared_ptr<framework::Provider> servedProvider();

// Builds the API client and the context from the settings; terraformVersion
// goes into the application name "Terraform v<version>".
qv::Result<framework::Meta> providerConfigure(framework::ResourceData* d,
                                              const std::string& terraformVersion);

// "Terraform v" followed by the Terraform version of the latest configure
// ("unk" before any).
std::string tfAppName();

// Builds the description tables, the known check types, the Consul
// health-path expression and the check-type block elements now. Runs once per
// process (later calls return at once); Provider() makes sure it has run. The
// server does without: each table is built on first use, on whichever thread
// needs it first.
void initStartupTables();

// Setting name -> description of the provider settings.
const std::map<std::string, std::string>& providerDescriptions();

}  // namespace quorvane
