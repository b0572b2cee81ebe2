#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/descriptions.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

constexpr int kExternalArgs = 10;

// command, output_extract, arg1 .. arg10: the order of the keys and of the hash.
const std::vector<std::string>& externalAttrs() {
  static const std::vector<std::string> kAttrs = [] {
    std::vector<std::string> a = {"command", "output_extract"};
    for (int i = 1; i <= kExternalArgs; ++i) a.push_back(qv::Sprintf("arg%d", i));
    return a;
  }();
  return kAttrs;
}

std::string ordinal(int n) {
  switch (n) {
    case 1:
      return "1st";
    case 2:
      return "2nd";
    case 3:
      return "3rd";
    default:
      return qv::Sprintf("%dth", n);
  }
}

}  // namespace

attrDescrs makeCheckExternalDescriptions() {
  attrDescrs t = {
      {"command", "The full path to the command to run"},
      {"output_extract",
       "The output extraction method: JSON or NAGIOS, otherwise treated as regexp"},
  };
  for (int i = 1; i <= kExternalArgs; ++i) {
    t[qv::Sprintf("arg%d", i)] = qv::Sprintf("The %s argument to the command", ordinal(i));
  }
  return t;
}

framework::SchemaMap makeCheckExternalAttributes() {
  framework::SchemaMap m;
  for (const std::string& attr : externalAttrs()) {
    bool required = attr == "command" || attr == "output_extract";
    m[attr] = framework::NewSchema(
        {.Type = ValueType::kString, .Optional = !required, .Required = required});
  }
  return m;
}

const std::shared_ptr<Schema>& schemaCheckExternal() {
  static const std::shared_ptr<Schema> kSchema = newCheckTypeSetSchema(hashCheckExternal);
  return kSchema;
}

qv::Status checkConfigToAPIExternal(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "external";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    for (const std::string& attr : externalAttrs()) {
      if (elem.count(attr)) check->config()[attr] = elemString(elem, attr);
    }
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateExternal(quorvaneCheck* check, framework::ResourceData* d) {
  Value::Map elem;
  const checkConfigMap config(check->config().begin(), check->config().end());
  swamp scratch = config;
  configReader r(config, &elem, &scratch);
  for (const std::string& attr : externalAttrs()) r.configStringToState(attr, attr);
  QV_RETURN_IF_ERROR(checkLeftovers(scratch, leftoverPolicy::kReturning));
  return storeCheckTypeBlock(d, "external", std::move(elem), hashCheckExternal);
}

framework::HashCode hashCheckExternal(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  for (const std::string& attr : externalAttrs()) w.writeHashString(attr);
  return framework::HashString(buf);
}

}  // namespace quorvane
