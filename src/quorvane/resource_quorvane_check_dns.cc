#include <memory>
#include <utility>

#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/descriptions.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

// The attributes, each written under the key of its own name, in hash order.
constexpr const char* kDNSAttrs[] = {"ctype", "nameserver", "query", "rtype"};

std::shared_ptr<Schema> optionalText(const char* def, framework::ValidateFunc validate) {
  return framework::NewSchema({.Type = ValueType::kString,
                               .Optional = true,
                               .Default = Value(def),
                               .ValidateFn = std::move(validate)});
}

}  // namespace

attrDescrs makeCheckDNSDescriptions() {
  return {
      {"ctype", "The DNS class of the query. IN: Internet, CH: Chaos, HS: Hesoid."},
      {"nameserver",
       "The domain name server to query. If the name of the check is in-addr.arpa, the system "
       "default nameserver is used. Otherwise, the nameserver is the %[target] of the the check."},
      {"query",
       "The query to send. If the name of the check is in-addr.arpa, the reverse IP octet "
       "notation of in-addr.arpa syntax is synthesized by default. Otherwise the default query "
       "is the name of the check itself."},
      {"rtype",
       "The DNS resource record type of the query. If the name of the check is in-addr.arpa, the "
       "default is PTR, otherwise it is A."},
  };
}

framework::SchemaMap makeCheckDNSAttributes() {
  static const validStringValues kClasses = {"IN", "CH", "HS"};
  static const validStringValues kRecordTypes = {"A",  "AAAA", "TXT", "MX", "SOA", "CNAME", "PTR",
                                                 "NS", "MB",   "MD",  "MF", "MG",  "MR"};
  framework::SchemaMap m;
  m["ctype"] = optionalText("IN", validateStringIn("ctype", kClasses));
  // Literal text: the service fills in the check's target.
  m["nameserver"] = optionalText("%[target]", validateRegexp("nameserver", ".+"));
  m["query"] = framework::NewSchema(
      {.Type = ValueType::kString, .Required = true, .ValidateFn = validateRegexp("query", ".+")});
  m["rtype"] = optionalText("A", validateStringIn("rtype", kRecordTypes));
  return m;
}

const std::shared_ptr<Schema>& schemaCheckDNS() {
  static const std::shared_ptr<Schema> kSchema = newCheckTypeSetSchema(hashCheckDNS);
  return kSchema;
}

qv::Status checkConfigToAPIDNS(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "dns";
  if (elements.empty()) return qv::Status::OK();
  const Value::Map& elem = hashElement(elements.front());
  for (const char* attr : kDNSAttrs) {
    std::string text = elemString(elem, attr);
    if (!text.empty()) check->config()[attr] = text;
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateDNS(quorvaneCheck* check, framework::ResourceData* d) {
  Value::Map elem;
  const api::CheckBundleConfig& config = check->config();
  // Other keys are the service's own; they are not reported.
  for (const char* attr : kDNSAttrs) {
    if (auto it = config.find(attr); it != config.end()) elem[attr] = it->second;
  }
  return storeCheckTypeBlock(d, "dns", std::move(elem), hashCheckDNS);
}

framework::HashCode hashCheckDNS(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  for (const char* attr : kDNSAttrs) w.writeHashString(attr);
  return framework::HashString(buf);
}

}  // namespace quorvane
