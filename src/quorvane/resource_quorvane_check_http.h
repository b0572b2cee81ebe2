// What the http check type of quorvane_check shares with the json type: the
// HTTP request's attributes and their descriptions, and the HTTP versions. The
// type's own hooks are its registry entry, kCheckHTTP (check_types.h).
// Built once and then only read (the attribute map is a fresh one per call);
// safe from any thread.
#pragma once

#include "framework/schema.h"
#include "quorvane/descriptions.h"
#include "quorvane/validators.h"

namespace quorvane {

// The HTTP versions a check may ask for: "0.9", "1.0", "1.1", "2.0".
const validStringValues& validHTTPVersions();

// The request's attributes (authentication, TLS files, headers, method,
// payload, read limit, url, version) and their descriptions.
const attrDescrs& httpRequestDescriptions();
framework::SchemaMap httpRequestAttributes();

}  // namespace quorvane
