// The driver's own state file (JSON): every managed object with its schema
// version, attributes as stored, private bytes (base64) and dependencies.
//
// Not thread-safe; one workflow owns one state. Save writes a temporary file
// and renames it, so a crash never leaves half a state.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/status.h"

namespace tfdriver {

struct StateObject {
  std::string type;
  std::string name;
  int64_t schema_version = 0;
  nlohmann::json attributes;
  std::string private_data;  // raw bytes
  std::vector<std::string> deps;
  bool tainted = false;
};

struct TfState {
  int64_t serial = 0;
  std::map<std::string, StateObject> resources;  // by address "TYPE.NAME"
};

// A missing file is an empty state.
qv::Result<TfState> LoadState(const std::string& path);
qv::Status SaveState(const std::string& path, TfState* state);  // bumps the serial

// True when two objects' state attributes agree, an unset (null) value and the
// empty value of its type ("", 0, false, [], {}) counting as the same, as they
// do to the plan (an applied set element keeps the null its plan had where a
// read gives the empty value), and arrays matching in order or, as sets, one to
// one in any order.
bool SameAttributes(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace tfdriver
