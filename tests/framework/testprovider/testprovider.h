// The framework's test provider: a small provider whose schemas exercise the
// framework's features (nested blocks two levels deep, a set with its own hash,
// equivalent forms, renewed computed values, replacement on change, defaults,
// environment defaults, conflicts, item counts, computed attributes).
//
// Objects live in memory, or as JSON files in the `store_dir` setting when it is
// given (so separate processes share them). Thread-safe: the store has a mutex.
#pragma once

#include "framework/schema.h"

namespace testprovider {

// The provider definition; every call builds a fresh one.
std::shared_ptr<framework::Provider> New();

// The canonical whole-seconds form "90s" of a duration such as "1m30s".
std::string NormalizeDuration(const framework::Value& v);

}  // namespace testprovider
