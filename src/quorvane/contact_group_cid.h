// Contact group identifiers as the rule sets and contact groups turn them into
// numbers and back: "/contact_group/<digits>" and the number it names.
//
// Pure functions, safe from any thread; a text that names no contact group is
// an error value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/status.h"

namespace quorvane {

// The number of a contact group CID "/contact_group/<digits>". Fails with "Did
// not find a valid contact_group ID in the CID %q", or, when the digits do not
// fit a signed 64-bit integer, "invalid contact_group ID: unable to find an ID
// in %q: <reason>" (the number is then -1 in the caller's terms).
qv::Result<int64_t> failoverGroupCIDToID(const std::optional<std::string>& cid);
// 0 gives "", any other number "/contact_group/<n>".
std::string failoverGroupIDToCID(int64_t id);

}  // namespace quorvane
