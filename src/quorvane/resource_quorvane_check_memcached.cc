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
#include "quorvane/element.h"
#include "quorvane/schema_builders.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

namespace {

// Turns a memcached block with its single attribute, port, into the service's config and back. The
// writer stores the port as decimal text, the reader parses that text strictly before it stores a
// new block, and the hash covers the port alone, so two blocks with the same port are one set
// element. The table at the end ties these functions together.
const attrDescrs& checkMemcachedDescriptions() {
  static const attrDescrs* const t =
      new attrDescrs{{"port", "The port the memcached instance is listenening on, default 11211"}};
  return *t;
}

framework::SchemaMap schemaCheckMemcached() {
  return {
      {"port", attr({.Type = ValueType::kInt,
                     .Optional = true,
                     .Default = Value(11211),
                     .ValidateFn = validateFuncs(
                         {validateIntMin("port", 1), validateIntMax("port", 65535)})})},
  };
}

qv::Status checkConfigToAPIMemcached(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "memcached";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    // Each element writes the same key, so with more than one element the last port wins.
    check->config()["port"] = qv::Sprintf("%d", integer(elem, "port"));
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateMemcached(quorvaneCheck* check, framework::ResourceData* d) {
  auto it = check->config().find("port");
  // An absent key becomes empty text, which the test below rejects: a check without a port is an
  // error and does not fall back to 11211.
  const std::string text = it == check->config().end() ? "" : it->second;
  // A signed decimal 64-bit number, nothing around it.
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // std::from_chars accepts a minus sign but no plus, so one leading plus is skipped here and
  // "+11211" reads as 11211.
  if (begin != end && *begin == '+') ++begin;
  int64_t port = 0;
  auto [ptr, ec] = std::from_chars(begin, end, port);
  // Refused are empty text, a failed parse, trailing characters as in "11211x", and a minus after
  // the skipped plus as in "+-5". The begin == end test comes first, so *begin is not read past
  // the end of the text.
  if (begin == end || ec != std::errc() || ptr != end || (begin != text.data() && *begin == '-')) {
    qv::Status cause = qv::Status::Error(qv::Sprintf(
        "parsing %q: %s", text,
        ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax"));
    return cause.WrapTemplate(qv::Sprintf("unable to parse %s: {{err}}", "port"));
  }
  return storeCheckTypeBlock(d, kCheckMemcached, Value::Map{{"port", Value(port)}});
}

framework::HashCode hashCheckMemcached(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  w.writeHashInt("port");
  return framework::HashString(buf);
}

}  // namespace

constexpr checkType kCheckMemcached = {
    .block = "memcached",
    .serviceType = "memcached",
    .description = "Memcached check configuration",
    .shape = ValueType::kSet,
    .descriptions = checkMemcachedDescriptions,
    .attributes = schemaCheckMemcached,
    .writer = checkConfigToAPIMemcached,
    .reader = checkAPIToStateMemcached,
    .hash = hashCheckMemcached,
    .target = targetNone(),
};

}  // namespace quorvane
