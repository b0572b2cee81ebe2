// Rules over the whole configuration of a quorvane_check, at validation and
// plan time: which check-type block is set, and the attributes that must agree
// with it; and the planned target when the block's source of it changes.
//
// Pure functions over values; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/schema.h"
#include "framework/value.h"

namespace quorvane {

// Refuses a configuration without exactly one check-type block; with the
// messages of the record's own validation at apply, metric and metric_filter
// both or neither given and a timeout above the period; then what the
// configured type's validate hook refuses (check_types.h), and a type that is
// not the service type of the configured block. Unknown values are skipped,
// and blocks that may yet come to nothing (framework/block_count.h) count as
// neither set nor missing: the rules wait for them.
framework::Diagnostics validateCheckConfig(const framework::Value::Map& config);

// Plans what the apply will store for the derived attributes. A type the
// configuration does not set is the service type of the configured block, so
// a switch of blocks shows the new type. A target the configuration does not
// set is planned by the type's target rule: a fixed one or one taken from an
// attribute as such; on update, one that follows a URL is planned unknown when
// the host it derives differs from the carried-over target, so the plan shows
// the change the apply will make. The type's plan hook runs first.
qv::Status planCheckDerived(const framework::Value& prior, const framework::Value::Map& config,
                            framework::Value::Map* planned);

// For the types' hooks. The known text under name in m; nothing when absent,
// null, unknown or not text.
std::optional<std::string> knownText(const framework::Value::Map& m, const char* name);
// The period in seconds the record will get: the configured one, or the
// record template's when unset or not a duration (the attribute's own
// validators report that); nothing while unknown.
std::optional<uint64_t> plannedPeriod(const framework::Value::Map& config);

}  // namespace quorvane
