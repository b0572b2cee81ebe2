// CheckProviderSchema: the schema's self-check, the consistency rules Terraform
// applies to a provider's schemas when it loads them (current Terraform refuses
// an invalid schema; 0.12 checks almost nothing), plus the handler rules of the
// framework. Provider tests call it so a schema mistake shows up as a test
// failure, not in the field; the server logs what it finds when first asked for
// the schema. Provider-facing API (for provider tests).
//
// Reads the definition only (calls no default functions); safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "framework/schema.h"

namespace framework {

// One message per problem, each naming the resource and the attribute path,
// e.g. "resource quorvane_check: metric.unit: Default must be empty when Required".
std::vector<std::string> CheckProviderSchema(const Provider& p);

}  // namespace framework
