// Accessors for tests of provider handlers, built the way the server builds
// them for each operation, from plain values (lists may stand for sets; element
// maps may leave keys out, which then count as unset in the configuration).
// Provider-facing API for provider tests, in the library qv_framework_testing,
// which only test executables link.
//
// Each call builds an independent accessor; safe from any thread. Values that do
// not fit the schema give an error naming the attribute.
#pragma once

#include <memory>

#include "framework/resource_data_tree.h"
#include "framework/schema.h"

namespace framework {

// What create sees: the planned object (defaults applied, the configured
// values readable where the plan holds another form, computed values unknown).
Result<std::unique_ptr<ResourceDataTree>> DataForCreate(const Resource& r,
                                                        const Value::Map& config);
// What update sees: the plan of config against the stored state.
Result<std::unique_ptr<ResourceDataTree>> DataForUpdate(const Resource& r, const Value::Map& state,
                                                        const Value::Map& config);
// What read, exists and delete see: the stored state.
Result<std::unique_ptr<ResourceDataTree>> DataForState(const Resource& r, const Value::Map& state);
// What a data-source read or the configure hook sees: the configuration plus defaults.
Result<std::unique_ptr<ResourceDataTree>> DataForConfig(const SchemaMap& schema,
                                                        const Value::Map& config);

}  // namespace framework
