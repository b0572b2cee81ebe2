// Planning: the planned new object of a resource from its configuration and
// prior object, with the legacy SDK's semantics (defaults, computed attributes
// kept or unknown, sets compared by their hash codes), the paths that force
// replacement, and the configured values an update sends.
//
// The plan holds the value written, or the prior value where the written one
// is another form of it (Schema::Equivalent: no change, as Terraform allows
// for a prior value it is given back); then the configured value is what the
// handlers read.
//
// Deterministic for identical inputs. Runs provider callbacks (hash and
// equivalence functions, the plan hook) in the caller's thread; a callback that
// throws is reported as an error.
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
  // Flat key ("period", "mysql.<code>.query") -> the configured value where the
  // plan keeps an equivalent prior one.
  std::map<std::string, Value> raw;
};

// prior: null when the object is to be created.
Result<Plan> PlanChange(std::shared_ptr<const SchemaMap> schema, const Value& prior,
                        const Value::Map& config);

// PlanChange, then the resource's own adjustment of the planned object, then
// the attributes the service renews on a change planned unknown in an update.
Result<Plan> PlanResource(const Resource& r, std::shared_ptr<const SchemaMap> schema,
                          const Value& prior, const Value::Map& config);

}  // namespace framework
