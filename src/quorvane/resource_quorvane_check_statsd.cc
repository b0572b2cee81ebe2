// The statsd check type of quorvane_check: the service collects a statsd
// metrics stream sent from one source address, which is the check's target.
// The block has no set hash of its own (the framework's default element hash).
#include <string>
#include <utility>

#include "base/format.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/descriptions.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

attrDescrs makeCheckStatsdDescriptions() {
  return {{"source_ip", "The source IP of the statsd metrics stream"}};
}

framework::SchemaMap makeCheckStatsdAttributes() {
  framework::SchemaMap m;
  Schema s;
  s.Type = ValueType::kString;
  s.Required = true;
  s.ValidateFn = validateRegexp("source_ip", ".+");
  m["source_ip"] = std::make_shared<Schema>(std::move(s));
  return m;
}

const std::shared_ptr<Schema>& schemaCheckStatsd() {
  static const std::shared_ptr<Schema> kSchema = newCheckTypeSetSchema(nullptr);
  return kSchema;
}

qv::Status checkConfigToAPIStatsd(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "statsd";
  // An unconfigured target was derived from the prior source_ip: it follows the new one.
  if (!check->targetConfigured()) check->Target.clear();
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    if (!elem.count("source_ip")) continue;
    std::string source = elemString(elem, "source_ip");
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
  // A plain one-element list; the framework files it under the block's default
  // element hash.
  Value::List l{Value(Value::Map{{"source_ip", Value(check->Target)}})};
  if (qv::Status st = d->Set("statsd", Value(std::move(l))); !st.ok()) {
    return st.WrapTemplate(qv::Sprintf("Unable to store check %q attribute: {{err}}", "statsd"));
  }
  return qv::Status::OK();
}

}  // namespace quorvane
