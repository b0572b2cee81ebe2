// Planning: the planned new object of a resource from its configuration and
// prior object, with the legacy SDK's semantics (defaults, state functions on
// set values, difference suppression, computed attributes kept or unknown, sets
// compared by their hash codes), the paths that force replacement, and the raw
// configured texts of attributes with a state function.
//
// Deterministic for identical inputs. Runs provider callbacks (state, hash and
// suppression functions) in the caller's thread; a callback that throws is
// reported as an error.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "framework/diagnostics.h"
#include "framework/schema.h"
#include "framework/value.h"

namespace framework {

struct Plan {
  Value::Map planned;
  std::vector<AttrPath> requires_replace;
  // Flat key ("period", "mysql.<code>.query") -> configured value before its state function.
  std::map<std::string, Value> raw;
};

// prior: null when the object is to be created.
Result<Plan> PlanChange(std::shared_ptr<const SchemaMap> schema, const Value& prior,
                        const Value::Map& config);

// PlanChange, then the resource's own adjustment of the planned object.
Result<Plan> PlanResource(const Resource& r, std::shared_ptr<const SchemaMap> schema,
                          const Value& prior, const Value::Map& config);

}  // namespace framework
