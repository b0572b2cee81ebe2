// The provider definition: settings, data sources, resources and the configure
// hook; the provider context every handler receives; and the start-up step that
// builds the process-wide tables before serving.
//
// Provider() builds a new, independent definition per call and may run from
// several threads at once (definition builds are serialised, since they write
// descriptions into the shared check-type block schemas). Configure builds one
// API client per provider instance; its only failure is a client that cannot be
// built, reported as "Error initializing Quorvane: ...".
#pragma once

#include <re2/re2.h>

#include <map>
#include <memory>
#include <string>

#include "api/main.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "quorvane/tags.h"
#include "quorvane/utils.h"

namespace quorvane {

// The service's public API endpoint, used when neither api_url nor
// QUORVANE_API_URL says otherwise.
inline constexpr char defaultQuorvaneAPIURL[] = "https://api.quorvane.example/v2";

// What configure returns and every handler receives (inside the framework's
// Meta as a std::shared_ptr<providerContext>). Never changed after configure;
// handlers read only client.
struct providerContext {
  std::shared_ptr<api::API> client;
  bool autoTag = false;
  quorvaneTag defaultTag;
};

// The client of the context held by meta; null when meta holds none (the
// provider was not configured).
api::API* providerClient(const framework::Meta& meta);

// The client of meta, or a "PROVIDER BUG" error when the provider was not
// configured; what every resource handler starts with.
qv::Result<api::API*> configuredClient(const framework::Meta& meta);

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

// "^/v1/health/(node|service|state)/(.+)": the Consul health query kind and the
// rest of the path. Compiled once.
const RE2& consulHealthRegexp();

}  // namespace quorvane
