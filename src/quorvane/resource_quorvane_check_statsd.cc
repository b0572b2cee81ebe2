// The statsd check type of quorvane_check: the service collects a statsd
// metrics stream sent from one source address, which is the check's target.
// The block has no set hash of its own (the framework's default element hash).
#include <string>

#include "base/format.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/descriptions.h"
#include "quorvane/element.h"
#include "quorvane/schema_builders.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

namespace {

const attrDescrs& checkStatsdDescriptions() {
  static const attrDescrs* const t =
      new attrDescrs{{"source_ip", "The source IP of the statsd metrics stream"}};
  return *t;
}

framework::SchemaMap checkStatsdAttributes() {
  return {
      {"source_ip", attr({.Type = ValueType::kString,
                          .Required = true,
                          .ValidateFn = validateRegexp("source_ip", ".+")})},
  };
}

qv::Status checkConfigToAPIStatsd(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "statsd";
  // An unconfigured target was derived from the prior source_ip: it follows the new one.
  if (!check->targetConfigured()) check->Target.clear();
  for (const Value& e : elements) {
    std::string source = text(hashElement(e), "source_ip");
    if (check->Target.empty()) {
      check->Target = source;
    } else if (check->Target != source) {
      return qv::Status::Error(
          qv::Sprintf("Target (%q) must match %s (%q)", check->Target, "source_ip", source));
    }
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateStatsd(quorvaneCheck* check, framework::ResourceData* d) {
  return storeCheckTypeBlock(d, kCheckStatsd, {{"source_ip", Value(check->Target)}});
}

}  // namespace

constexpr checkType kCheckStatsd = {
    .block = "statsd",
    .serviceType = "statsd",
    .shape = ValueType::kSet,
    .descriptions = checkStatsdDescriptions,
    .attributes = checkStatsdAttributes,
    .writer = checkConfigToAPIStatsd,
    .reader = checkAPIToStateStatsd,
    .hash = nullptr,
};

}  // namespace quorvane
