// The memcached check type of quorvane_check: the service asks a memcached
// server on a port for its statistics. The reader knows only "port" and ignores
// every other key.
#include <charconv>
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

attrDescrs makeCheckMemcachedDescriptions() {
  return {{"port", "The port the memcached instance is listenening on, default 11211"}};
}

framework::SchemaMap makeCheckMemcachedAttributes() {
  framework::SchemaMap m;
  Schema s;
  s.Type = ValueType::kInt;
  s.Optional = true;
  s.Default = Value(11211);
  s.ValidateFn = validateFuncs({validateIntMin("port", 1), validateIntMax("port", 65535)});
  m["port"] = std::make_shared<Schema>(std::move(s));
  return m;
}

const std::shared_ptr<Schema>& schemaCheckMemcached() {
  static const std::shared_ptr<Schema> kSchema = newCheckTypeSetSchema(hashCheckMemcached);
  return kSchema;
}

qv::Status checkConfigToAPIMemcached(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "memcached";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    if (elem.count("port")) check->config()["port"] = qv::Sprintf("%d", elemInt(elem, "port"));
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateMemcached(quorvaneCheck* check, framework::ResourceData* d) {
  auto it = check->config().find("port");
  const std::string text = it == check->config().end() ? "" : it->second;
  // A signed decimal 64-bit number, nothing around it.
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  int64_t port = 0;
  auto [ptr, ec] = std::from_chars(begin, end, port);
  if (begin == end || ec != std::errc() || ptr != end || (begin != text.data() && *begin == '-')) {
    qv::Status cause = qv::Status::Error(qv::Sprintf(
        "parsing %q: %s", text,
        ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax"));
    return cause.WrapTemplate(qv::Sprintf("unable to parse %s: {{err}}", "port"));
  }
  return storeCheckTypeBlock(d, "memcached", Value::Map{{"port", Value(port)}}, hashCheckMemcached);
}

framework::HashCode hashCheckMemcached(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  w.writeHashInt("port");
  return framework::HashString(buf);
}

}  // namespace quorvane
