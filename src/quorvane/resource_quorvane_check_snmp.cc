// The snmp check type of quorvane_check: the service polls values from a device
// over SNMP (versions 1, 2c and 3). Each oid goes out as two keys,
// "oid_<name>" = path and "type_<name>" = type.
#include <optional>
#include <string>
#include <utility>

#include "base/format.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/element.h"
#include "quorvane/log.h"
#include "quorvane/schema_builders.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

namespace {

// Translates an snmp block between its attributes and the service's flat config, and computes its
// set hash. The plain attributes follow the kSNMPFields table in all three directions, while the
// oid list is handled by hand, as a pair of prefixed keys per oid. Since the keys are built from
// the oid's name, names have to be unique, which validateCheckSNMP enforces. Reader and hash both
// sort the oids by name, so their order in the configuration has no effect on the block's
// identity.
constexpr std::string_view kOIDPrefix = "oid_";
// The writer and the reader share both prefixes, so a change to one applies to both directions at
// once.
constexpr std::string_view kTypePrefix = "type_";

// The block's attributes besides the oids, in the order of the set hash.
constexpr checkField kSNMPFields[] = {
    {"auth_passphrase", "auth_passphrase", fieldForm::kText},
    {"auth_protocol", "auth_protocol", fieldForm::kText},
    {"community", "community", fieldForm::kText},
    {"context_engine", "context_engine", fieldForm::kText},
    {"context_name", "context_name", fieldForm::kText},
    {"port", "port", fieldForm::kInt},
    {"privacy_passphrase", "privacy_passphrase", fieldForm::kText},
    {"privacy_protocol", "privacy_protocol", fieldForm::kText},
    {"security_engine", "security_engine", fieldForm::kText},
    {"security_level", "security_level", fieldForm::kText},
    {"security_name", "security_name", fieldForm::kText},
    {"separate_queries", "separate_queries", fieldForm::kFlag},
    {"version", "version", fieldForm::kText},
};

const attrDescrs& checkSNMPOIDDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"name", "Name of the metric produced by this MIB."},
      {"path", "The decimal notation or MIB name of this OID."},
      {"type",
       "The metric type of this OID. The value can be either one of the single letter codes in "
       "the metric_type_t enum or the following string variants: guess, int32, uint32, int64, "
       "uint64, double, string."},
  };
  return *t;
}

const attrDescrs& checkSNMPDescriptions() {
  const std::string v3 = " Only applicaable to SNMP Version 3.";
  // The table is built once, on the first call, and is not freed, so references to it stay valid
  // until the program ends.
  static const attrDescrs* const t = new attrDescrs{
      {"auth_passphrase", "The authentication passphrase to use." + v3},
      {"auth_protocol", "The authentication protocol to use." + v3},
      {"community", "The SNMP community string providing read access."},
      {"context_engine", "The context engine hex value to use." + v3},
      {"context_name", "The context name to use." + v3},
      {"oid", "Defines a metric to query."},
      {"port", "The UDP port to which SNMP queries will be sent."},
      {"privacy_passphrase", "The privacy passphrase to use." + v3},
      {"privacy_protocol", "The privacy protocol to use." + v3},
      {"security_engine", "The security engine hex value to use." + v3},
      {"security_level",
       "The security level to use for the SNMP session. Choices are \"authPriv\" (authenticated "
       "and encrypted), \"authNoPriv\" (authenticated and unencrypted) and \"noAuthNoPriv\" "
       "(unauthenticated and unencrypted)." +
           v3},
      {"security_name", "The security name (or user name) to use." + v3},
      {"separate_queries", "Whether or not to query each OID separately."},
      {"version", "The SNMP version used for queries."},
  };
  return *t;
}

// An oid's metric type: the service's letter codes (guess, int32, uint32,
// int64, uint64, double, string) or their names.
const validStringValues& validOIDTypes() {
  // Names and letter codes are both accepted as they are, without converting one to the other.
  // Case matters for the letters: "i" and "I" are separate entries, as are "l" and "L".
  static const validStringValues* const t =
      new validStringValues{"guess", "int32", "uint32", "int64", "uint64", "double", "string",
                            "0",     "i",     "I",      "l",     "L",      "n",      "s"};
  return *t;
}

framework::SchemaMap schemaCheckSNMP() {
  // Inside this function the lambda hides the text() that reads an element's value elsewhere in
  // the file. A call without the last argument passes an empty Value, so the attribute has no
  // default.
  auto text = [](const char* name, bool required, const char* pattern, const char* expected,
                 Value def = Value()) {
    // Optional is derived from required, so an attribute is exactly one of the two.
    return attr({.Type = ValueType::kString,
                 .Optional = !required,
                 .Required = required,
                 .Default = std::move(def),
                 .ValidateFn = validateRegexp(name, pattern, expected)});
  };
  // Like the lambda above but marked sensitive, with no default and no pattern beyond not being
  // empty.
  auto secret = [](const char* name, bool required) {
    return attr({.Type = ValueType::kString,
                 .Optional = !required,
                 .Required = required,
                 .Sensitive = true,
                 .ValidateFn = validateRegexp(name, ".+", "a text that is not empty")});
  };
  // These texts tell the user what was expected; the patterns that do the checking are given
  // separately in each call, so both need to be changed together.
  constexpr const char* kHex = "hexadecimal digits";
  constexpr const char* kName = "a name, not empty";
  return {
      {"auth_passphrase", secret("auth_passphrase", false)},
      {"auth_protocol",
       text("auth_protocol", false, "^(MD5|SHA)$", "\"MD5\" or \"SHA\"", Value("MD5"))},
      {"community", secret("community", true)},
      {"context_engine", text("context_engine", false, "^[0-9a-fA-F]+$", kHex)},
      {"context_name", text("context_name", false, ".+", kName)},
      {"oid",
       listBlock(
           {.Required = true},
           convertToHelperSchema(
               checkSNMPOIDDescriptions(),
               {
                   {"name", text("name", true, "^.+$", "a metric name on one line, not empty")},
                   {"path", text("path", true, "^.+$",
                                 "an OID in decimal notation (\"1.3.6.1.2.1.1.3.0\") or a "
                                 "MIB name, on one line")},
                   {"type", attr({.Type = ValueType::kString,
                                  .Optional = true,
                                  .ValidateFn = validateStringIn("type", validOIDTypes())})},
               }))},
      {"port", attr({.Type = ValueType::kInt,
                     .Optional = true,
                     .Default = Value(161),
                     .ValidateFn = validateFuncs(
                         {validateIntMin("port", 1), validateIntMax("port", 65535)})})},
      {"privacy_passphrase", secret("privacy_passphrase", false)},
      {"privacy_protocol", text("privacy_protocol", false, "^(DES|AES128|AES)$",
                                "one of \"DES\", \"AES128\", \"AES\"", Value("DES"))},
      {"security_engine", text("security_engine", false, "^[0-9a-fA-F]+$", kHex)},
      {"security_level",
       text("security_level", false, "^(noAuthNoPriv|authNoPriv|authPriv)$",
            "one of \"noAuthNoPriv\", \"authNoPriv\", \"authPriv\"", Value("authPriv"))},
      {"security_name", text("security_name", false, ".+", kName)},
      {"separate_queries",
       attr({.Type = ValueType::kBool, .Optional = true, .Default = Value(false)})},
      {"version", text("version", true, "^(1|2c|3)$", "one of \"1\", \"2c\", \"3\"")},
  };
}

qv::Status checkConfigToAPISNMP(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "snmp";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    // The plain fields go first, from the same table that the reader and the hash use, so one new
    // row there reaches all three. The schema and the descriptions still need their own entry.
    writeFields(kSNMPFields, elem, check);
    for (const Value::Map& oid : blocks(elem, "oid")) {
      std::string name = text(oid, "name");
      // An oid named "uptime" with path "1.3.6.1.2.1.1.3.0" and type "uint64" becomes "oid_uptime"
      // holding the path and "type_uptime" holding "uint64". A second oid of the same name would
      // overwrite both keys.
      check->config()[std::string(kOIDPrefix) + name] = text(oid, "path");
      // The type key is written for each oid, whether or not a type is set.
      check->config()[std::string(kTypePrefix) + name] = text(oid, "type");
    }
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateSNMP(quorvaneCheck* check, framework::ResourceData* d) {
  const checkConfigMap& config = check->config();
  Value::Map elem;
  // The loop below walks config while keys are consumed, which works because the consuming is done
  // against this copy and not against the map being walked.
  swamp scratch = config;
  configReader r(config, &elem, &scratch);
  readFields(kSNMPFields, *check, &r, &elem);

  Value::List oids;
  for (const auto& [key, path] : config) {
    // compare() stops at the end of a shorter key, so a key such as "url" simply does not match
    // and needs no length test.
    if (key.compare(0, kOIDPrefix.size(), kOIDPrefix) != 0) continue;
    std::string name = key.substr(kOIDPrefix.size());
    Value::Map oid{{"name", Value(name)}, {"path", Value(path)}};
    std::string typeKey = std::string(kTypePrefix) + name;
    // The type is optional on reading: without the matching key the oid is stored with name and
    // path only. The key is consumed only when found, so a "type_" key with no "oid_" partner
    // stays for the leftover check.
    if (auto t = config.find(typeKey); t != config.end()) {
      oid["type"] = Value(t->second);
      r.consume(typeKey);
    }
    r.consume(key);
    oids.push_back(Value(std::move(oid)));
  }
  // Sorting gives state an order that depends on the names and not on how the config map orders
  // its keys.
  sortOIDsByName(&oids);
  elem["oid"] = Value(std::move(oids));

  // This has to follow the oid loop; before it, the oid and type keys would still count as
  // leftovers.
  QV_RETURN_IF_ERROR(
      checkLeftovers(scratch, leftoverPolicy::kLogging, leftoverPrint::kHideTolerated));
  return storeCheckTypeBlock(d, kCheckSNMP, std::move(elem));
}

// Besides computing the hash, this changes its argument: the oid value in v ends up as a list
// sorted by name, even if it came in as a set.
framework::HashCode hashCheckSNMP(Value& v) {
  std::string buf = newHashBuffer();
  // A value that is not a map gets the hash of a new buffer, with nothing added.
  if (v.kind() != Value::Kind::kMap) return framework::HashString(buf);
  Value::Map& elem = v.MutableMap();
  {
    // The hash writer is confined to this scope, so it is gone before the oid entry in elem is
    // changed below.
    hashWriter w(elem, &buf);
    hashFields(kSNMPFields, &w);
  }
  if (auto it = elem.find("oid"); it != elem.end()) {
    Value& oids = it->second;
    const bool isSet = oids.kind() == Value::Kind::kSet;
    logLine(qv::Sprintf("setType: %s, zType: %s", "framework::Set",
                        isSet ? "framework::Set" : "framework::Value::List"));
    if (isSet) {
      logLine("Converting framework::Set to a list");
      // The new list is complete before it replaces the set it was made from, and the value then
      // passes the list test below.
      oids = Value(Value::List(oids.AsSet().List()));
    } else {
      logLine("Converting Slice");
    }
    // A value that is neither a set nor a list adds nothing to the hash.
    if (oids.kind() == Value::Kind::kList) {
      Value::List& entries = oids.MutableList();
      // Sorting first makes the oids "b", "a" hash the same as "a", "b".
      sortOIDsByName(&entries);
      for (const Value& o : entries) {
        const Value::Map& oid = hashElement(o);
        std::string path = text(oid, "path");
        std::string name = text(oid, "name");
        logLine(qv::Sprintf("path: %s, name: %s", path, name));
        // Spaces around a path, name or type do not count: " 1.3.6 " and "1.3.6" give the same
        // hash. The stored value keeps its spaces, as only the hashed text is trimmed.
        buf.append(trimUnicodeSpace(path));
        buf.append(trimUnicodeSpace(name));
        // The type is sent to the service too, so a change of it alone must
        // change the block's identity; an oid without a type adds nothing.
        buf.append(trimUnicodeSpace(text(oid, "type")));
      }
    }
  }
  framework::HashCode code = framework::HashString(buf);
  logLine(qv::Sprintf("Hashcode: %d", code));
  return code;
}

// The service keeps one oid per name.
void validateCheckSNMP(const Value::Map&, const Value::Map* elem, framework::Diagnostics* d) {
  // Without an element there are no oids to compare, so nothing is reported.
  if (elem == nullptr) return;
  size_t at = 0;
  // The position filled in here becomes part of the error's path, so that a value of 2 reports
  // "snmp.oid.2.name" and points at the oid to rename.
  if (std::optional<std::string> name = repeatedKey(*elem, "oid", "name", &at)) {
    addErrorAt(*d, qv::Sprintf("snmp.oid.%d.name", at),
               qv::Errorf("Invalid snmp block: two oid blocks have the name %q, and the service "
                          "keeps one oid per name; give each oid a name of its own",
                          *name));
  }
}

}  // namespace

// This table also sets validate, because the unique oid names are a rule across several blocks
// that the check of a single attribute cannot see.
constexpr checkType kCheckSNMP = {
    .block = "snmp",
    .serviceType = "snmp",
    .description = "SNMP check configuration",
    .shape = ValueType::kSet,
    .descriptions = checkSNMPDescriptions,
    .attributes = schemaCheckSNMP,
    .writer = checkConfigToAPISNMP,
    .reader = checkAPIToStateSNMP,
    .hash = hashCheckSNMP,
    .target = targetNone(),
    .validate = validateCheckSNMP,
};

}  // namespace quorvane
