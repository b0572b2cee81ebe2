// The http check type of quorvane_check: the service requests a URL and judges
// the response by its status code, its body and its extracted values.
//
// The hooks (descriptions, attributes, block schema, writer, reader, set hash)
// are declared in check_types.h; this header adds what the json type shares.
// Everything is built once and then only read; safe from any thread.
#pragma once

#include "quorvane/check_types.h"
#include "quorvane/validators.h"

namespace quorvane {

// The HTTP versions a check may ask for: "0.9", "1.0", "1.1", "2.0".
const validStringValues& validHTTPVersions();

}  // namespace quorvane
