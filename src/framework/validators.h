// Ready-made validators that the framework offers to providers, to put in an
// attribute's ValidateFn; the validation pass (config_validate.h) runs them.
// Provider-facing API.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "framework/schema.h"

namespace framework {

// True for an RFC 3339 date and time: YYYY-MM-DD, "T", hh:mm:ss, an optional
// fraction of a second, then "Z" or a signed offset hh:mm. Dates and times must
// exist (no 31 April, no hour 24, no second 60).
bool IsRFC3339Timestamp(std::string_view s);

// The validator: refuses anything else with "%q: invalid RFC3339 timestamp" (the key).
Diagnostics ValidateRFC3339TimeString(const Value& v, const std::string& key);

}  // namespace framework
