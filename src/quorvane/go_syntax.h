// The source-like printing of framework values that messages and log lines
// quote values in: "text", 5, 1.5, true, <nil>, []interface {}{"a", 1},
// map[string]interface {}{"k":"v"}.
//
// A pure function, safe from any thread; every value prints, none fails.
#pragma once

#include <string>

#include "framework/value.h"

namespace quorvane {

std::string goSyntax(const framework::Value& v);

}  // namespace quorvane
