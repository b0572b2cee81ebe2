// What of the consul check type of quorvane_check others use: the health
// query expression (the start-up step compiles it, the record's own
// validation reads it). The type's hooks are its registry entry, kCheckConsul
// (check_types.h).
//
// Built once and then only read; safe from any thread.
#pragma once

#include <re2/re2.h>

namespace quorvane {

// "^/v1/health/(node|service|state)/(.+)": the Consul health query kind and the
// rest of the path. Compiled once (the start-up step forces it).
const RE2& consulHealthRegexp();

}  // namespace quorvane
