// The statsd check type of quorvane_check: the service collects a statsd
// metrics stream sent from one source address, which is the check's target.
// The block has no set hash of its own (the framework's default element hash).
#include <optional>
#include <string>

#include "api/platform.h"
#include "base/format.h"
#include "quorvane/check_rules.h"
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

// The service takes the stream of the packets from this address: a host name
// matches none.
framework::Diagnostics validateSourceIP(const Value& v, const std::string&) {
  framework::Diagnostics d;
  if (v.kind() != Value::Kind::kString) return d;
  const std::string& ip = v.AsString();
  in6_addr scratch{};
  if (inet_pton(AF_INET, ip.c_str(), &scratch) == 1 ||
      inet_pton(AF_INET6, ip.c_str(), &scratch) == 1) {
    return d;
  }
  d.errors.push_back(qv::Errorf(
      "Invalid source_ip specified (%q): expected an IP address (\"192.0.2.10\", \"2001:db8::1\")",
      ip));
  return d;
}

framework::SchemaMap schemaCheckStatsd() {
  return {
      {"source_ip",
       attr({.Type = ValueType::kString, .Required = true, .ValidateFn = validateSourceIP})},
  };
}

qv::Status checkConfigToAPIStatsd(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "statsd";
  // The target is the source (the target rule); a configured other is refused.
  for (const Value& e : elements) {
    std::string source = text(hashElement(e), "source_ip");
    if (check->targetConfigured() && !check->Target.empty() && check->Target != source) {
      return qv::Status::Error(
          qv::Sprintf("Target (%q) must match %s (%q)", check->Target, "source_ip", source));
    }
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateStatsd(quorvaneCheck* check, framework::ResourceData* d) {
  return storeCheckTypeBlock(d, kCheckStatsd, {{"source_ip", Value(check->Target)}});
}

// The writer's refusal, at plan.
void validateCheckStatsd(const Value::Map& config, const Value::Map* elem,
                         framework::Diagnostics* d) {
  std::optional<std::string> target = knownText(config, "target");
  if (!target || target->empty() || elem == nullptr) return;
  std::optional<std::string> source = knownText(*elem, "source_ip");
  if (source && *source != *target) {
    d->errors.push_back(
        qv::Errorf("Target (%q) must match %s (%q)", *target, "source_ip", *source));
  }
}

}  // namespace

constexpr checkType kCheckStatsd = {
    .block = "statsd",
    .serviceType = "statsd",
    .description = "statsd check configuration",
    .shape = ValueType::kSet,
    .descriptions = checkStatsdDescriptions,
    .attributes = schemaCheckStatsd,
    .writer = checkConfigToAPIStatsd,
    .reader = checkAPIToStateStatsd,
    .hash = nullptr,
    .target = targetFromAttribute("source_ip"),
    .validate = validateCheckStatsd,
};

}  // namespace quorvane
