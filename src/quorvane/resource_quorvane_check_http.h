// What the http check type of quorvane_check shares with the json type. The
// type's own hooks are its registry entry, kCheckHTTP (check_types.h).
// Built once and then only read; safe from any thread.
#pragma once

#include "quorvane/validators.h"

namespace quorvane {

// The HTTP versions a check may ask for: "0.9", "1.0", "1.1", "2.0".
const validStringValues& validHTTPVersions();

}  // namespace quorvane
