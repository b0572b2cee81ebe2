// The numeric ID of a group by name, from the system's group file.
//
// Read directly, as programs without the C library's name services read it,
// so that a static executable needs none of the host's shared libraries for
// it. A free function without shared state; fails with a message naming the
// group when the file cannot be read or holds no such group.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace framework {

// The GID of the first line "name:password:GID:members" of path whose name is
// name; lines that do not have that shape are passed over.
qv::Result<unsigned> GroupIDByName(std::string_view name, const std::string& path = "/etc/group");

}  // namespace framework
