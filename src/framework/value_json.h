// The JSON form of a Value, for provider code that stores objects as JSON and for
// the framework's private data. Provider-facing API.
#pragma once

#include <nlohmann/json.hpp>

#include "framework/value.h"

namespace framework {

// Lists and sets become arrays, maps objects; null and unknown become null.
nlohmann::json ValueToJson(const Value& v);

}  // namespace framework
