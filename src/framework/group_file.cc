/*
 * Scans a group file line by line and returns the number in the third colon-separated field of the
 * first usable line whose first field equals the name.
 */
#include "framework/group_file.h"

#include <charconv>
#include <fstream>

namespace framework {

qv::Result<unsigned> GroupIDByName(std::string_view name, const std::string& path) {
  std::ifstream in(path);
  if (!in)
    return qv::Status::Error("unknown socket group " + std::string(name) + ": " + path +
                             " cannot be read");
  for (std::string line; std::getline(in, line);) {
    const size_t name_end = line.find(':');
    // The whole field must match: looking for web passes over a line that begins with webadmin:.
    if (name_end == std::string::npos || std::string_view(line).substr(0, name_end) != name) {
      continue;
    }
    const size_t gid_begin = line.find(':', name_end + 1);
    if (gid_begin == std::string::npos) continue;
    const size_t gid_end = line.find(':', gid_begin + 1);
    if (gid_end == std::string::npos) continue;
    unsigned gid = 0;
    const char* first = line.data() + gid_begin + 1;
    const char* last = line.data() + gid_end;
    auto [ptr, ec] = std::from_chars(first, last, gid);
    // Digits must fill the field: 998 is returned, while an empty field, 99x or a number too large
    // for unsigned lets the search go on.
    if (ec == std::errc() && ptr == last && first != last) return gid;
  }
  return qv::Status::Error("unknown socket group " + std::string(name));
}

}  // namespace framework
