// The provider context: what configure returns and every handler receives, and
// the configured API client handlers take from it. Resources include this, not
// the provider definition, so only provider.cc depends on every resource.
//
// The context is built once by configure and never changed afterwards, so any
// number of handlers may read it at once. Reading the client of a provider
// that was not configured is an error value, never a crash.
#pragma once

#include <memory>

#include "api/main.h"
#include "base/status.h"
#include "framework/schema.h"
#include "quorvane/tags.h"

namespace quorvane {

// Inside the framework's Meta as a std::shared_ptr<providerContext>. Handlers
// read only client. autoTag (the auto_tag setting) and defaultTag
// ("author:terraform") stay because the provider accepts and documents that
// setting; no resource adds tags of its own, so nothing reads them.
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

}  // namespace quorvane
