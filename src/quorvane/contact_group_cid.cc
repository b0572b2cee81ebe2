/*
 * Converts contact group CIDs to numbers and back; the directions are not exact inverses, since
 * "/contact_group/0" parses to 0 while 0 is written as an empty text.
 */
#include "quorvane/contact_group_cid.h"

#include <re2/re2.h>

#include <cerrno>
#include <cstdlib>

#include "base/format.h"

namespace quorvane {

qv::Result<int64_t> failoverGroupCIDToID(const std::optional<std::string>& cid) {
  static const RE2* const re = new RE2("^/contact_group/([0-9]+)$");
  std::string text = cid.value_or("");
  std::string digits;
  if (!RE2::FullMatch(text, *re, &digits)) {
    return qv::Errorf("Did not find a valid contact_group ID in the CID %q", text);
  }
  // Overflow is told apart only by errno, so a stale ERANGE must be cleared first. The pattern has
  // already ruled out signs and missing digits.
  errno = 0;
  char* end = nullptr;
  long long id = std::strtoll(digits.c_str(), &end, 10);
  if (errno == ERANGE) {
    return qv::Status::Error(
        qv::Sprintf("invalid contact_group ID: unable to find an ID in %q: ", text) +
        qv::Sprintf("parsing %q: value out of range", digits));
  }
  return static_cast<int64_t>(id);
}

std::string failoverGroupIDToCID(int64_t id) {
  if (id == 0) return "";
  return qv::Sprintf("/contact_group/%d", id);
}

}  // namespace quorvane
