// Rules over the whole configuration of a quorvane_check, at validation and
// plan time: which check-type block is set, and the attributes that must agree
// with it; and the planned target when the block's source of it changes.
//
// Pure functions over values; safe from any thread.
#pragma once

#include "framework/schema.h"
#include "framework/value.h"

namespace quorvane {

// Refuses a configuration without exactly one check-type block, a type that
// is not the service type of the configured block, and a tcp check whose
// target is not its host. Unknown values are skipped.
framework::Diagnostics validateCheckConfig(const framework::Value::Map& config);

// On update, a target the configuration does not set follows the block's URL
// (http, json, promtext), agent address (consul) or source_ip (statsd): when
// what it derives differs from the carried-over target, the target is planned
// unknown, so the plan shows the change the apply will make.
qv::Status planCheckTarget(const framework::Value& prior, const framework::Value::Map& config,
                           framework::Value::Map* planned);

}  // namespace quorvane
