// The jmx check type of quorvane_check: the service reads MBeans from a JMX
// endpoint. The domains go out joined by blanks and each property filter under
// a key of its own, "mbean_properties_<index>" = "name=<name>,type=<type>".
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

constexpr std::string_view kPropertyPrefix = "mbean_properties_";

const attrDescrs& mbeanPropertyDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"index",
       "The key of this filter among the check's property filters: sent as "
       "\"mbean_properties_<index>\"; filters are read back in ascending order of this text"},
      {"name", "The MBean name property to match"},
      {"type", "The MBean type property to match"},
  };
  return *t;
}

// The pieces of s between the blanks; "a  b" gives a, "" and b.
Value::List splitDomains(const std::string& s) {
  Value::List out;
  size_t start = 0;
  while (true) {
    size_t blank = s.find(' ', start);
    std::string piece =
        s.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
    logLine(qv::Sprintf("piece: %s", piece));
    out.push_back(Value(piece));
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  return out;
}

// The domains joined by single blanks.
std::string joinDomains(const std::vector<std::string>& domains) {
  std::string joined;
  for (size_t i = 0; i < domains.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += domains[i];
  }
  return joined;
}

// "name=a,type=b" -> {name: a, type: b}; a pair without "=" gives nothing.
Value::Map parseProperty(const std::string& text) {
  Value::Map m;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string pair =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t eq = pair.find('=');
    if (eq != std::string::npos) {
      size_t eq2 = pair.find('=', eq + 1);
      m[pair.substr(0, eq)] =
          Value(pair.substr(eq + 1, eq2 == std::string::npos ? std::string::npos : eq2 - eq - 1));
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return m;
}

std::string trimmedText(const Value::Map& m, const char* attr) {
  auto it = m.find(attr);
  if (it == m.end() || it->second.kind() != Value::Kind::kString) return "";
  return trimUnicodeSpace(it->second.AsString());
}

// The domains travel as one text split at blanks: a domain that is empty or
// holds a blank would come back as other domains.
framework::Diagnostics validateDomain(const Value& v, const std::string&) {
  framework::Diagnostics d;
  if (v.kind() != Value::Kind::kString) return d;
  const std::string& domain = v.AsString();
  if (domain.empty() || domain.find(' ') != std::string::npos) {
    d.errors.push_back(qv::Errorf(
        "Invalid mbean_domains specified (%q): each entry must be one domain, not empty and "
        "without blanks (the domains are sent as one text, separated by blanks)",
        domain));
  }
  return d;
}

const attrDescrs& checkJMXDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"host", "JMX host"},
      {"mbean_domains", "The space separated list of domains to filter to"},
      {"mbean_properties", "The space separated list of properties to filter to"},
      {"password", "JMX password"},
      {"port", "JMX port"},
      {"uri", "JMX uri, defaults to '/jmxrmi'"},
      {"username", "JMX username"},
  };
  return *t;
}

framework::SchemaMap schemaCheckJMX() {
  auto text = [](const char* name, bool required, const char* expected, Value def = Value()) {
    return attr({.Type = ValueType::kString,
                 .Optional = !required,
                 .Required = required,
                 .Default = std::move(def),
                 .ValidateFn = validateRegexp(name, ".+", expected)});
  };
  // The service's "name=%s,type=%s" text has no escape, so a comma or an equals
  // sign in a property would come back as another property; refuse it at plan.
  auto property = [](const char* name) {
    return attr(
        {.Type = ValueType::kString,
         .Required = true,
         .ValidateFn = validateRegexp(name, "^[^,=]*$", "a text without commas or equals signs")});
  };
  return {
      {"host", text("host", true, "a host name or address, not empty")},
      {"mbean_domains", textList({.Optional = true}, {.ValidateFn = validateDomain})},
      {"mbean_properties",
       listBlock({.Optional = true},
                 convertToHelperSchema(
                     mbeanPropertyDescriptions(),
                     {
                         // The index names the filter's key: "mbean_properties_" alone
                         // is no key of a filter.
                         {"index", attr({.Type = ValueType::kString,
                                         .Required = true,
                                         .ValidateFn = validateRegexp(
                                             "index", "(?s).",
                                             "an index that is not empty, the end of the "
                                             "filter's key \"mbean_properties_<index>\"")})},
                         {"name", property("name")},
                         {"type", property("type")},
                     }))},
      {"password", attr({.Type = ValueType::kString,
                         .Optional = true,
                         .Sensitive = true,
                         .ValidateFn = validateRegexp("password", ".+", "a password, not empty")})},
      {"port", attr({.Type = ValueType::kInt,
                     .Required = true,
                     .ValidateFn = validateFuncs(
                         {validateIntMin("port", 1), validateIntMax("port", 65535)})})},
      {"uri", text("uri", false, "a path, not empty (\"/jmxrmi\")", Value("/jmxrmi"))},
      {"username", text("username", false, "a user name, not empty")},
  };
}

qv::Status checkConfigToAPIJMX(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "jmx";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    for (const char* a : {"password", "username", "uri", "host"})
      check->config()[a] = text(elem, a);
    check->config()["port"] = qv::Sprintf("%d", integer(elem, "port"));
    check->config()["mbean_domains"] = joinDomains(texts(elem, "mbean_domains"));
    for (const Value::Map& prop : blocks(elem, "mbean_properties")) {
      check->config()[std::string(kPropertyPrefix) + text(prop, "index")] =
          qv::Sprintf("name=%s,type=%s", text(prop, "name"), text(prop, "type"));
    }
  }
  return qv::Status::OK();
}

qv::Status checkAPIToStateJMX(quorvaneCheck* check, framework::ResourceData* d) {
  const checkConfigMap& config = check->config();
  Value::Map elem;
  swamp scratch = config;
  configReader r(config, &elem, &scratch);

  r.configIntToState("port", "port");
  r.configStringToState("username", "username");
  r.configStringToState("password", "password");
  r.configStringToState("uri", "uri");
  // The host the block was written with; a check made elsewhere without the key
  // falls back to the check's target.
  auto host = config.find("host");
  elem["host"] = Value(host != config.end() ? host->second : check->Target);
  r.consume("host");

  if (auto it = config.find("mbean_domains"); it != config.end()) {
    logLine(qv::Sprintf("Domains: %s", it->second));
    // The writer sends no domains as an empty text; that reads back as none.
    elem["mbean_domains"] =
        it->second.empty() ? Value(Value::List{}) : Value(splitDomains(it->second));
    r.consume("mbean_domains");
  }

  Value::List properties;
  for (const auto& [key, text] : config) {
    if (key.compare(0, kPropertyPrefix.size(), kPropertyPrefix) != 0) continue;
    Value::Map prop = parseProperty(text);
    // The index is all of the key after the prefix, underscores included, so
    // every index the writer sends comes back unchanged.
    prop["index"] = Value(key.substr(kPropertyPrefix.size()));
    properties.push_back(Value(std::move(prop)));
    r.consume(key);
  }
  elem["mbean_properties"] = Value(std::move(properties));

  QV_RETURN_IF_ERROR(
      checkLeftovers(scratch, leftoverPolicy::kLogging, leftoverPrint::kHideTolerated));
  // Storing runs hashCheckJMX, which leaves the properties sorted by index.
  return storeCheckTypeBlock(d, kCheckJMX, std::move(elem));
}

framework::HashCode hashCheckJMX(Value& v) {
  std::string buf = newHashBuffer();
  if (v.kind() != Value::Kind::kMap) return framework::HashString(buf);
  Value::Map& elem = v.MutableMap();
  {
    hashWriter w(elem, &buf);
    for (const char* a : {"password", "username", "uri", "host"}) w.writeHashString(a);
    w.writeHashInt("port");
  }
  if (auto it = elem.find("mbean_domains");
      it != elem.end() && it->second.kind() == Value::Kind::kList) {
    for (const Value& d : it->second.AsList()) {
      if (d.kind() == Value::Kind::kString) buf.append(trimUnicodeSpace(d.AsString()));
    }
  }
  if (auto it = elem.find("mbean_properties");
      it != elem.end() && it->second.kind() == Value::Kind::kList) {
    Value::List& props = it->second.MutableList();
    sortMBeanPropertiesByIndex(&props);
    for (const Value& p : props) {
      const Value::Map& prop = hashElement(p);
      for (const char* a : {"index", "name", "type"}) buf.append(trimmedText(prop, a));
    }
  }
  return framework::HashString(buf);
}

// The service keeps one filter per index.
void validateCheckJMX(const Value::Map&, const Value::Map* elem, framework::Diagnostics* d) {
  if (elem == nullptr) return;
  size_t at = 0;
  if (std::optional<std::string> index = repeatedKey(*elem, "mbean_properties", "index", &at)) {
    addErrorAt(*d, qv::Sprintf("jmx.mbean_properties.%d.index", at),
               qv::Errorf("Invalid jmx block: two mbean_properties have the index %q, and the "
                          "service keeps one filter per index; give each filter an index of its "
                          "own",
                          *index));
  }
}

}  // namespace

constexpr checkType kCheckJMX = {
    .block = "jmx",
    .serviceType = "jmx",
    .description = "JMX check configuration",
    .shape = ValueType::kSet,
    .descriptions = checkJMXDescriptions,
    .attributes = schemaCheckJMX,
    .writer = checkConfigToAPIJMX,
    .reader = checkAPIToStateJMX,
    .hash = hashCheckJMX,
    .target = targetNone(),
    .validate = validateCheckJMX,
};

}  // namespace quorvane
