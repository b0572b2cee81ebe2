// What of the consul check type of quorvane_check others use: the health
// query expression (the start-up step compiles it, the check's own rules read
// it) and the target the writer derives from an agent address. The type's
// hooks are its registry entry, kCheckConsul (check_types.h).
//
// Built once and then only read; safe from any thread.
#pragma once

#include <re2/re2.h>

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The header that carries the ACL token; acl_token is sent under it.
inline constexpr char kConsulTokenHeader[] = "X-Consul-Token";

// "^/v1/health/(node|service|state)/(.+)": the Consul health query kind and the
// rest of the path. Compiled once (the start-up step forces it).
const RE2& consulHealthRegexp();

// The target the writer derives from an agent address; nothing when it does
// not parse.
std::optional<std::string> consulTargetOf(std::string_view httpAddr);

}  // namespace quorvane
