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
// is not the service type of the configured block, a tcp check whose target is
// not its host, a vorn check whose target is not "q._vorn", a consul token
// given twice; and, with the messages of the record's own validation at apply,
// metric and metric_filter both or neither given, a timeout above the period,
// a consul block without a check mode, a cloudwatch period other than 60s or
// 300s and a statsd target that is not its source_ip; then what the block's
// own validate hook refuses. Unknown values are skipped.
framework::Diagnostics validateCheckConfig(const framework::Value::Map& config);

// Plans what the apply will store for the derived attributes. A type the
// configuration does not set is the service type of the configured block, so
// a switch of blocks shows the new type. The target of a vorn check is
// "q._vorn", that of a tcp check its host and that of a statsd check its
// source_ip, planned as such. On update, a target the configuration does not
// set follows the block's URL (http, json, promtext) or agent address
// (consul): when what it derives differs from the carried-over target, the
// target is planned unknown,
// so the plan shows the change the apply will make. A consul token configured
// as the X-Consul-Token header that the state holds in acl_token (as an import
// reads it) is planned as held, which sends the same.
qv::Status planCheckDerived(const framework::Value& prior, const framework::Value::Map& config,
                            framework::Value::Map* planned);

}  // namespace quorvane
