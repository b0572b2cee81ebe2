// The dns check type of quorvane_check: the service sends one DNS query and
// collects the answer.
#include <string>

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

// The attributes, each written under the key of its own name, in hash order.
constexpr const char* kDNSAttrs[] = {"ctype", "nameserver", "query", "rtype"};

// The table is built on the first call and never freed, so references to it stay valid until the
// process ends. C++ runs the initializer of a local static once, even when several threads make
// the first call together.
const attrDescrs& checkDNSDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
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
  return *t;
}

framework::SchemaMap schemaCheckDNS() {
  static const validStringValues kClasses = {"IN", "CH", "HS"};
  static const validStringValues kRecordTypes = {"A",  "AAAA", "TXT", "MX", "SOA", "CNAME", "PTR",
                                                 "NS", "MB",   "MD",  "MF", "MG",  "MR"};
  return {
      {"ctype", attr({.Type = ValueType::kString,
                      .Optional = true,
                      .Default = Value("IN"),
                      .ValidateFn = validateStringIn("ctype", kClasses)})},
      // Literal text: the service fills in the check's target.
      {"nameserver", attr({.Type = ValueType::kString,
                           .Optional = true,
                           .Default = Value("%[target]"),
                           .ValidateFn = validateRegexp(
                               "nameserver", ".+",
                               "a name server's host or address, not empty (leave nameserver "
                               "out for the check's target, \"%[target]\")")})},
      {"query",
       attr({.Type = ValueType::kString,
             .Required = true,
             .ValidateFn = validateRegexp("query", ".+", "a name to look up, not empty")})},
      {"rtype", attr({.Type = ValueType::kString,
                      .Optional = true,
                      .Default = Value("A"),
                      .ValidateFn = validateStringIn("rtype", kRecordTypes)})},
  };
}

// Takes just the first element of the list. An attribute for which optionalText yields nothing
// leaves no key in the config, so the service sees the difference between an unset attribute and
// one that was given.
qv::Status checkConfigToAPIDNS(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "dns";
  // Without this test front() would be called on an empty list, which is undefined. The type has
  // been set by then, so a check without a block element still goes out as "dns".
  if (elements.empty()) return qv::Status::OK();
  const Value::Map& elem = hashElement(elements.front());
  for (const char* attr : kDNSAttrs) {
    if (auto v = optionalText(elem, attr)) check->config()[attr] = *v;
  }
  return qv::Status::OK();
}

// Reverse of the writer: copies the keys named in kDNSAttrs from the service's config into a new
// element and stores it as the dns block. No key is demanded; one the service left out is simply
// not set in the element.
qv::Status checkAPIToStateDNS(quorvaneCheck* check, framework::ResourceData* d) {
  Value::Map elem;
  const api::CheckBundleConfig& config = check->config();
  // Other keys are the service's own; they are not reported.
  for (const char* attr : kDNSAttrs) {
    if (auto it = config.find(attr); it != config.end()) elem[attr] = it->second;
  }
  return storeCheckTypeBlock(d, kCheckDNS, std::move(elem));
}

// Feeds the attributes to the hash in array order. Reordering kDNSAttrs would change the buffer
// and with it the hash of an unchanged block.
framework::HashCode hashCheckDNS(Value& v) {
  std::string buf = newHashBuffer();
  hashWriter w(hashElement(v), &buf);
  for (const char* attr : kDNSAttrs) w.writeHashString(attr);
  return framework::HashString(buf);
}

}  // namespace

constexpr checkType kCheckDNS = {
    .block = "dns",
    .serviceType = "dns",
    .description = "DNS check configuration",
    .shape = ValueType::kSet,
    .descriptions = checkDNSDescriptions,
    .attributes = schemaCheckDNS,
    .writer = checkConfigToAPIDNS,
    .reader = checkAPIToStateDNS,
    .hash = hashCheckDNS,
    .target = targetNone(),
};

}  // namespace quorvane
