// The validation pass over a configuration: required attributes, validators,
// conflicts and item counts, recursively into blocks, as Terraform 0.12 does
// not check them itself, and the defaults of unset attributes. The provider
// server runs it for ValidateResourceTypeConfig, ValidateDataSourceConfig and
// PrepareProviderConfig; providers do not call it (their own validators
// are in validators.h). Unknown values are skipped, never reported.
//
// Pure functions over immutable schemas; validators run in the caller's thread.
// A validator that throws gives an error diagnostic instead.
#pragma once

#include <vector>

#include "framework/diagnostics.h"
#include "framework/schema.h"
#include "framework/value.h"

namespace framework {

std::vector<Diag> ValidateConfig(const SchemaMap& schema, const Value::Map& config);

// ValidateConfig, then the resource's own check of the whole configuration.
std::vector<Diag> ValidateResourceConfig(const Resource& r, const SchemaMap& schema,
                                         const Value::Map& config);

// The configuration with the defaults of unset (null) attributes filled in, in
// nested block elements too. A default that fails or does not convert is left out.
Value::Map ApplyDefaults(const SchemaMap& schema, const Value::Map& config);

}  // namespace framework
