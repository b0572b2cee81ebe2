// The snmp check type of quorvane_check: the service polls values from a device
// over SNMP (versions 1, 2c and 3). Each oid goes out as two keys,
// "oid_<name>" = path and "type_<name>" = type.
#include <string>
#include <utility>

#include "base/format.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/log.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

constexpr std::string_view kOIDPrefix = "oid_";
constexpr std::string_view kTypePrefix = "type_";

// The text settings before and after the port, in key order.
constexpr const char* kLeadingTexts[] = {"auth_passphrase", "auth_protocol", "community",
                                         "context_engine", "context_name"};
constexpr const char* kTrailingTexts[] = {"privacy_passphrase", "privacy_protocol",
                                          "security_engine", "security_level", "security_name"};

std::shared_ptr<Schema> snmpText(const std::string& name, bool required, const std::string& pattern,
                                 Value def = Value()) {
  Schema s;
  s.Type = ValueType::kString;
  s.Required = required;
  s.Optional = !required;
  s.Default = std::move(def);
  s.ValidateFn = validateRegexp(name, pattern);
  return std::make_shared<Schema>(std::move(s));
}

attrDescrs checkSNMPOIDDescriptions() {
  return {
      {"name", "Name of the metric produced by this MIB."},
      {"path", "The decimal notation or MIB name of this OID."},
      {"type",
       "The metric type of this OID. The value can be either one of the single letter codes in "
       "the metric_type_t enum or the following string variants: guess, int32, uint32, int64, "
       "uint64, double, string."},
  };
}

std::shared_ptr<framework::Resource> oidBlock() {
  framework::SchemaMap attrs;
  attrs["name"] = snmpText("name", true, "^.+$");
  attrs["path"] = snmpText("path", true, "^.+$");
  attrs["type"] = snmpText("type", false, "^.+$");
  auto r = std::make_shared<framework::Resource>();
  r->Schema = convertToHelperSchema(checkSNMPOIDDescriptions(), attrs);
  return r;
}

std::string fieldText(const Value::Map& m, const char* attr) {
  auto it = m.find(attr);
  return it != m.end() && it->second.kind() == Value::Kind::kString ? it->second.AsString() : "";
}

}  // namespace

attrDescrs makeCheckSNMPDescriptions() {
  const std::string v3 = " Only applicaable to SNMP Version 3.";
  return {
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
}

framework::SchemaMap makeCheckSNMPAttributes() {
  framework::SchemaMap m;
  m["auth_passphrase"] = snmpText("auth_passphrase", false, ".+");
  m["auth_passphrase"]->Sensitive = true;
  m["auth_protocol"] = snmpText("auth_protocol", false, "^(MD5|SHA)$", Value("MD5"));
  m["community"] = snmpText("community", true, ".+");
  m["community"]->Sensitive = true;
  m["context_engine"] = snmpText("context_engine", false, "^[0-9a-fA-F]+$");
  m["context_name"] = snmpText("context_name", false, ".+");
  {
    Schema s;
    s.Type = ValueType::kList;
    s.Required = true;
    s.Elem = oidBlock();
    m["oid"] = std::make_shared<Schema>(std::move(s));
  }
  {
    Schema s;
    s.Type = ValueType::kInt;
    s.Optional = true;
    s.Default = Value(161);
    s.ValidateFn = validateFuncs({validateIntMin("port", 1), validateIntMax("port", 65535)});
    m["port"] = std::make_shared<Schema>(std::move(s));
  }
  m["privacy_passphrase"] = snmpText("privacy_passphrase", false, ".+");
  m["privacy_passphrase"]->Sensitive = true;
  m["privacy_protocol"] = snmpText("privacy_protocol", false, "^(DES|AES128|AES)$", Value("DES"));
  m["security_engine"] = snmpText("security_engine", false, "^[0-9a-fA-F]+$");
  m["security_level"] =
      snmpText("security_level", false, "^(noAuthNoPriv|authNoPriv|authPriv)$", Value("authPriv"));
  m["security_name"] = snmpText("security_name", false, ".+");
  {
    Schema s;
    s.Type = ValueType::kBool;
    s.Optional = true;
    s.Default = Value(false);
    m["separate_queries"] = std::make_shared<Schema>(std::move(s));
  }
  m["version"] = snmpText("version", true, "^(1|2c|3)$");
  return m;
}

const std::shared_ptr<Schema>& schemaCheckSNMP() {
  static const std::shared_ptr<Schema> kSchema = newCheckTypeSetSchema(hashCheckSNMP);
  return kSchema;
}

qv::Status checkConfigToAPISNMP(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "snmp";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    for (const char* a : kLeadingTexts) {
      if (elem.count(a)) check->config()[a] = elemString(elem, a);
    }
    if (elem.count("port")) check->config()["port"] = qv::Sprintf("%d", elemInt(elem, "port"));
    for (const char* a : kTrailingTexts) {
      if (elem.count(a)) check->config()[a] = elemString(elem, a);
    }
    if (elemBool(elem, "separate_queries")) check->config()["separate_queries"] = "true";
    if (elem.count("version")) check->config()["version"] = elemString(elem, "version");
    auto oids = elem.find("oid");
    if (oids == elem.end()) continue;
    Value::List entries;
    if (oids->second.kind() == Value::Kind::kList) entries = oids->second.AsList();
    if (oids->second.kind() == Value::Kind::kSet) entries = oids->second.AsSet().List();
    for (const Value& o : entries) {
      const Value::Map& oid = hashElement(o);
      std::string name = fieldText(oid, "name");
      check->config()[std::string(kOIDPrefix) + name] = fieldText(oid, "path");
      check->config()[std::string(kTypePrefix) + name] = fieldText(oid, "type");
    }
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateSNMP(quorvaneCheck* check, framework::ResourceData* d) {
  const checkConfigMap& config = check->config();
  Value::Map elem;
  swamp scratch = config;
  configReader r(config, &elem, &scratch);
  for (const char* a : kLeadingTexts) r.configStringToState(a, a);
  r.configIntToState("port", "port");
  for (const char* a : kTrailingTexts) r.configStringToState(a, a);
  r.configStrictBoolToState("separate_queries", "separate_queries");
  r.configStringToState("version", "version");

  Value::List oids;
  for (const auto& [key, path] : config) {
    if (key.compare(0, kOIDPrefix.size(), kOIDPrefix) != 0) continue;
    std::string name = key.substr(kOIDPrefix.size());
    Value::Map oid{{"name", Value(name)}, {"path", Value(path)}};
    std::string typeKey = std::string(kTypePrefix) + name;
    if (auto t = config.find(typeKey); t != config.end()) {
      oid["type"] = Value(t->second);
      r.consume(typeKey);
    }
    r.consume(key);
    oids.push_back(Value(std::move(oid)));
  }
  sortOIDsByName(&oids);
  elem["oid"] = Value(std::move(oids));

  QV_RETURN_IF_ERROR(
      checkLeftovers(scratch, leftoverPolicy::kLogging, leftoverPrint::kHideTolerated));
  return storeCheckTypeBlock(d, "snmp", std::move(elem), hashCheckSNMP);
}

framework::HashCode hashCheckSNMP(Value& v) {
  std::string buf = newHashBuffer();
  if (v.kind() != Value::Kind::kMap) return framework::HashString(buf);
  Value::Map& elem = v.MutableMap();
  {
    hashWriter w(elem, &buf);
    for (const char* a : kLeadingTexts) w.writeHashString(a);
    w.writeHashInt("port");
    for (const char* a : kTrailingTexts) w.writeHashString(a);
    w.writeHashBool("separate_queries");
    w.writeHashString("version");
  }
  if (auto it = elem.find("oid"); it != elem.end()) {
    Value& oids = it->second;
    const bool isSet = oids.kind() == Value::Kind::kSet;
    logLine(qv::Sprintf("setType: %s, zType: %s", "framework::Set",
                        isSet ? "framework::Set" : "framework::Value::List"));
    if (isSet) {
      logLine("Converting framework::Set to a list");
      oids = Value(Value::List(oids.AsSet().List()));
    } else {
      logLine("Converting Slice");
    }
    if (oids.kind() == Value::Kind::kList) {
      Value::List& entries = oids.MutableList();
      sortOIDsByName(&entries);
      for (const Value& o : entries) {
        const Value::Map& oid = hashElement(o);
        std::string path = fieldText(oid, "path");
        std::string name = fieldText(oid, "name");
        logLine(qv::Sprintf("path: %s, name: %s", path, name));
        buf.append(trimUnicodeSpace(path));
        buf.append(trimUnicodeSpace(name));
        // The type is sent to the service too, so a change of it alone must
        // change the block's identity; an oid without a type adds nothing.
        buf.append(trimUnicodeSpace(fieldText(oid, "type")));
      }
    }
  }
  framework::HashCode code = framework::HashString(buf);
  logLine(qv::Sprintf("Hashcode: %d", code));
  return code;
}

}  // namespace quorvane
