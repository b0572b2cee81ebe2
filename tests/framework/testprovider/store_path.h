// Where the test providers keep an object: one JSON file per identifier in the
// store's folder, the identifier's slashes made underscores.
#pragma once

#include <string>

namespace testprovider {

inline std::string StorePath(const std::string& dir, std::string id) {
  for (char& c : id) {
    if (c == '/') c = '_';
  }
  return dir + "/" + id + ".json";
}

}  // namespace testprovider
