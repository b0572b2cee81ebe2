#include "quorvane/resource_quorvane_check_consul.h"

#include <re2/re2.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/url.h"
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

constexpr char kConsulDefaultHTTPAddr[] = "http://consul.service.consul";
constexpr char kConsulDefaultPort[] = "8500";
constexpr char kHeaderPrefix[] = "header_";
// The header that carries the ACL token; acl_token is sent under it.
constexpr char kConsulTokenHeader[] = "X-Consul-Token";

// The health query kinds, in the order in which a later one replaces an earlier.
constexpr const char* kConsulCheckModes[] = {"node", "service", "state"};

// The block element's list attribute and the configuration key it is sent under.
struct blacklistKey {
  const char* attr;
  const char* key;
};
// In the first pair the attribute and the key differ. The reader goes through this table while the
// writer spells the same keys out, so the two have to agree.
constexpr blacklistKey kBlacklists[] = {{"check_blacklist", "check_name_blacklist"},
                                        {"node_blacklist", "node_blacklist"},
                                        {"service_blacklist", "service_blacklist"}};

// Turns a and b into "a,b" and an empty list into empty text. The names must hold no comma for
// split to give the same list back; the schema's name pattern sees to that.
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ",";
    out += parts[i];
  }
  return out;
}

// An empty text is an empty list (the writer sends an empty list as "").
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// Two upper-case hex digits, padded with a zero: a blank (32) gives "%20", a newline (10) gives
// "%0A".
std::string percent(unsigned char c) { return qv::Sprintf("%%%02X", static_cast<unsigned>(c)); }

// A path with every byte escaped that may not stand in a path as it is.
std::string escapePath(std::string_view path) {
  std::string out;
  for (unsigned char c : path) {
    // The slash stays, so the path keeps its segments, while ? and # are escaped because they
    // would end the path. A % is escaped too, as "%25", so the input has to be a decoded path; an
    // escaped one would be escaped twice.
    bool keep = unreserved(c) || c == '/' || c == '$' || c == '&' || c == '+' || c == ',' ||
                c == ':' || c == ';' || c == '=' || c == '@';
    out += keep ? std::string(1, static_cast<char>(c)) : percent(c);
  }
  return out;
}

// Stricter than escapePath, since & and = separate pairs here: "a b&c" gives "a+b%26c". A plus
// sign becomes "%2B", so queryUnescape cannot take it for a blank.
std::string queryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += percent(c);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "+" is a blank; a malformed escape keeps its text as it is.
std::string queryUnescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
               hexValue(s[i + 2]) >= 0) {
      // For "%41" this is 4 * 16 + 1 = 65, the letter A. i moves on by two here and the loop's own
      // step makes the third character.
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

using queryValues = std::map<std::string, std::vector<std::string>>;

// "stale&dc=dc1" gives stale with one empty value and dc with "dc1". A key without = is kept with
// an empty value, empty pairs as in "a&&b" are skipped, and a repeated key collects its values in
// order.
queryValues parseQuery(std::string_view raw) {
  queryValues q;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string key = queryUnescape(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : queryUnescape(pair.substr(eq + 1));
    q[key].push_back(std::move(value));
  }
  return q;
}

// Keys in ascending order, each value as key=value, joined with "&".
std::string encodeQuery(const queryValues& q) {
  std::string out;
  for (const auto& [key, values] : q) {
    for (const std::string& v : values) {
      if (!out.empty()) out += '&';
      out += queryEscape(key) + "=" + queryEscape(v);
    }
  }
  return out;
}

// A URL's host part split into the host name and the port after it. A
// bracketed IPv6 literal is given without its brackets; port is empty when the
// host names none.
urlHostPort splitHostPort(const std::string& hostPort) {
  urlHostPort out;
  // "[::1]:8500" has its closing bracket at 4: the host is the three characters from 1, "::1", and
  // the port starts at 6. A bracket that is not closed falls through to the plain split below.
  if (!hostPort.empty() && hostPort[0] == '[') {
    size_t close = hostPort.find(']');
    if (close != std::string::npos) {
      out.host = hostPort.substr(1, close - 1);
      if (close + 1 < hostPort.size() && hostPort[close + 1] == ':') {
        out.port = hostPort.substr(close + 2);
      }
      return out;
    }
  }
  size_t colon = hostPort.find(':');
  out.host = hostPort.substr(0, colon);
  if (colon != std::string::npos) out.port = hostPort.substr(colon + 1);
  return out;
}

// The target of a check of the agent at httpAddr: its host; nothing when the
// address does not parse (the writer refuses it).
std::optional<std::string> consulTargetOf(std::string_view httpAddr) {
  qv::Result<qv::URL> u = qv::ParseURL(httpAddr, qv::URLStrictness::kValidator);
  if (!u.ok()) return std::nullopt;
  return splitHostPort(qv::Unescape(u->host_port)).host;
}

// The host part again: an IPv6 literal goes back into brackets before a port.
std::string joinHostPort(const std::string& host, const std::string& port) {
  // A colon inside the host marks an IPv6 literal, because splitHostPort has already taken off the
  // port: "::1" and "8500" give "[::1]:8500".
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return port.empty() ? h : h + ":" + port;
}

}  // namespace

// Matches a path that starts with /v1/health/, giving the query kind as the first group and the
// rest, at least one character, as the second. The kinds repeat kConsulCheckModes, so the two have
// to stay the same.
const RE2& consulHealthRegexp() {
  static const RE2* const re =
      new RE2(qv::Sprintf("^%s/(%s|%s|%s)/(.+)", "/v1/health", "node", "service", "state"));
  return *re;
}

namespace {

const attrDescrs& checkConsulDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"acl_token", "A Consul ACL token"},
      {"allow_stale", "Allow Consul to read from a non-leader system"},
      {"ca_chain",
       "A path to a file containing all the certificate authorities that should be loaded to "
       "validate the remote certificate (for TLS checks)"},
      {"certificate_file",
       "A path to a file containing the client certificate that will be presented to the remote "
       "server (for TLS-enabled checks)"},
      {"check_blacklist", "A blacklist of check names to exclude from metric results"},
      {"ciphers", "A list of ciphers to be used in the TLS protocol (for HTTPS checks)"},
      {"dc", "The Consul datacenter to extract health information from"},
      {"headers", "Map of HTTP Headers to send along with HTTP Requests"},
      {"http_addr", "The HTTP Address of a Consul agent to query"},
      {"key_file",
       "A path to a file containing key to be used in conjunction with the cilent certificate "
       "(for TLS checks)"},
      {"node", "Node Name or NodeID of a Consul agent"},
      {"node_blacklist", "A blacklist of node names or IDs to exclude from metric results"},
      {"service", "Name of the Consul service to check"},
      {"service_blacklist", "A blacklist of service names to exclude from metric results"},
      {"state", "Check for Consul services in this particular state"},
  };
  return *t;
}

constexpr char kName[] = "a name of letters, digits, underscores and hyphens";
constexpr char kSomeText[] = "a text that is not empty";

framework::SchemaMap schemaCheckConsul() {
  auto text = [](const char* name, const char* pattern, const char* expected,
                 std::vector<std::string> conflicts = {}) {
    return attr({.Type = ValueType::kString,
                 .Optional = true,
                 .ConflictsWith = std::move(conflicts),
                 .ValidateFn = validateRegexp(name, pattern, expected)});
  };
  auto names = [](const char* name) {
    return textList({.Optional = true},
                    {.ValidateFn = validateRegexp(name, "^[A-Za-z0-9_-]+$", kName)});
  };
  // One health query kind at most.
  const exclusiveGroup modes("consul.", {"node", "service", "state"});
  return {
      // A credential: kept out of plan output.
      {"acl_token", attr({.Type = ValueType::kString,
                          .Optional = true,
                          .Sensitive = true,
                          .ValidateFn = validateRegexp("acl_token", R"(^[a-zA-Z0-9\-]+$)",
                                                       "a token of letters, digits and hyphens")})},
      {"allow_stale", attr({.Type = ValueType::kBool, .Optional = true, .Default = Value(true)})},
      {"ca_chain", text("ca_chain", ".+", kSomeText)},
      {"certificate_file", text("certificate_file", ".+", kSomeText)},
      {"check_blacklist", names("check_blacklist")},
      {"ciphers", text("ciphers", ".+", kSomeText)},
      {"dc", text("dc", "^[a-zA-Z0-9]+$", "a datacenter name of letters and digits")},
      // An ACL token header, say.
      {"headers", attr({.Type = ValueType::kMap,
                        .Optional = true,
                        .Sensitive = true,
                        .Elem = attr({.Type = ValueType::kString}),
                        .ValidateFn = validateHTTPHeaders})},
      {"http_addr", attr({.Type = ValueType::kString,
                          .Optional = true,
                          .Default = Value(kConsulDefaultHTTPAddr),
                          .ValidateFn = validateHTTPURL(
                              "http_addr", urlSchemeRequired | urlNoPath | urlNoQuery)})},
      {"key_file", text("key_file", ".+", kSomeText)},
      {"node", text("node", R"(^[a-zA-Z0-9_\-]+$)", kName, modes.conflictsOf("node"))},
      {"node_blacklist", names("node_blacklist")},
      {"service", text("service", R"(^[a-zA-Z0-9_\-]+$)", kName, modes.conflictsOf("service"))},
      {"service_blacklist", names("service_blacklist")},
      {"state",
       text("state", "^(any|passing|warning|critical)$",
            "one of \"any\", \"passing\", \"warning\", \"critical\"", modes.conflictsOf("state"))},
  };
}

qv::Status checkConfigToAPIConsul(quorvaneCheck* check, const Value::List& elements) {
  check->Type = "consul";
  for (const Value& e : elements) {
    const Value::Map& elem = hashElement(e);
    api::CheckBundleConfig& config = check->config();

    config["ca_chain"] = text(elem, "ca_chain");
    config["certificate_file"] = text(elem, "certificate_file");
    config["check_name_blacklist"] = join(texts(elem, "check_blacklist"));
    config["ciphers"] = text(elem, "ciphers");
    for (const auto& [name, value] : textMap(elem, "headers")) config[kHeaderPrefix + name] = value;
    config["key_file"] = text(elem, "key_file");

    std::string addr = text(elem, "http_addr");
    qv::Result<qv::URL> u = qv::ParseURL(addr, qv::URLStrictness::kValidator);
    if (!u.ok()) {
      return u.status().WrapTemplate(
          qv::Sprintf("Unable to parse %s's attribute %q: {{err}}", "consul", addr));
    }
    const std::string host = qv::Unescape(u->host_port);
    urlHostPort hp = splitHostPort(host);
    if (!hp.port.empty()) config["port"] = hp.port;

    // The values are checked against plain name patterns; the escaping only
    // keeps a stray byte from changing what the path says.
    std::string path = qv::Unescape(u->path);
    for (const char* mode : kConsulCheckModes) {
      std::string value = text(elem, mode);
      if (!value.empty()) path = std::string("/v1/health/") + mode + "/" + value;
    }

    queryValues query = parseQuery(u->raw_query);
    if (flag(elem, "allow_stale")) query["stale"].push_back("");
    if (std::string dc = text(elem, "dc"); !dc.empty()) query["dc"].push_back(dc);

    std::string url = u->scheme + "://" + host + escapePath(path);
    if (std::string q = encodeQuery(query); !q.empty()) url += "?" + q;
    config["url"] = url;

    config["node_blacklist"] = join(texts(elem, "node_blacklist"));
    config["service_blacklist"] = join(texts(elem, "service_blacklist"));

    // Written after the headers, so the token attribute wins over a header of
    // the same name.
    if (std::string token = text(elem, "acl_token"); !token.empty()) {
      config[std::string(kHeaderPrefix) + kConsulTokenHeader] = token;
    }
  }
  return qv::Status::OK();
}

// Whether the stored block holds the token among its headers rather than in
// acl_token (configured so): then it is read back there, or every plan would
// move it.
bool tokenHeldInHeaders(const Value& stored) {
  // Where no block is stored yet, as on an import, the answer is false and the token goes to
  // acl_token.
  if (stored.kind() != Value::Kind::kList || stored.AsList().empty()) return false;
  const Value& e = stored.AsList().front();
  if (e.kind() != Value::Kind::kMap) return false;
  const Value::Map& elem = e.AsMap();
  // A token stored in acl_token settles it: the writer makes the header from that attribute, so
  // the header belongs back there.
  if (!text(elem, "acl_token").empty()) return false;
  auto h = elem.find("headers");
  return h != elem.end() && h->second.kind() == Value::Kind::kMap &&
         h->second.AsMap().count(kConsulTokenHeader) > 0;
}

qv::Status checkAPIToStateConsul(quorvaneCheck* check, framework::ResourceData* d) {
  Value::Map elem;
  const checkConfigMap config(check->config().begin(), check->config().end());
  swamp scratch = config;
  configReader r(config, &elem, &scratch);

  r.configNonEmptyStringToState("ca_chain", "ca_chain");
  r.configNonEmptyStringToState("certificate_file", "certificate_file");
  r.configNonEmptyStringToState("ciphers", "ciphers");

  std::string scheme;
  std::string host;
  if (auto it = config.find("url"); it != config.end()) {
    qv::Result<qv::URL> u = qv::ParseURL(it->second, qv::URLStrictness::kValidator);
    if (!u.ok()) {
      return u.status().WrapTemplate(qv::Sprintf("unable to parse %q from config: {{err}}", "url"));
    }
    queryValues query = parseQuery(u->raw_query);
    if (auto s = query.find("stale"); s != query.end() && !s->second.empty()) {
      elem["allow_stale"] = true;
    }
    if (auto dc = query.find("dc");
        dc != query.end() && !dc->second.empty() && !dc->second.front().empty()) {
      elem["dc"] = dc->second.front();
    }
    scheme = u->scheme;
    host = qv::Unescape(u->host_port);

    std::string mode;
    std::string value;
    if (!RE2::PartialMatch(escapePath(qv::Unescape(u->path)), consulHealthRegexp(), &mode,
                           &value)) {
      return qv::Errorf("config %q failed to match the health regexp", "url");
    }
    elem[mode] = value;
    r.consume("url");
  }

  if (auto it = config.find("port"); it != config.end()) {
    urlHostPort hp = splitHostPort(host);
    // The default port stays implicit when the address named none.
    if (!(hp.port.empty() && it->second == kConsulDefaultPort)) {
      host = joinHostPort(hp.host, it->second);
    }
    r.consume("port");
  }

  for (const blacklistKey& b : kBlacklists) {
    // Consumed by the header walk below (the keys are longer than its prefix).
    if (auto it = config.find(b.key); it != config.end()) elem[b.attr] = Value(split(it->second));
  }

  elem["http_addr"] = scheme.empty() && host.empty() ? std::string() : scheme + "://" + host;

  r.configNonEmptyStringToState("key_file", "key_file");

  // Every key longer than the prefix leaves the scratch copy here; the token
  // header belongs to its own attribute.
  r.configPrefixMapToState(kHeaderPrefix, "headers");
  Value::Map& headers = elem["headers"].MutableMap();
  if (auto it = headers.find(kConsulTokenHeader);
      it != headers.end() && !tokenHeldInHeaders(d->Get("consul"))) {
    elem["acl_token"] = it->second;
    headers.erase(it);
  }

  QV_RETURN_IF_ERROR(checkLeftovers(scratch, leftoverPolicy::kReturning));

  return storeCheckTypeBlock(d, kCheckConsul, std::move(elem));
}

// Whether a consul element sets the token both in acl_token and as a header
// (the writer would send acl_token alone).
bool consulTokenTwice(const Value::Map& elem) {
  std::optional<std::string> token = knownText(elem, "acl_token");
  auto h = elem.find("headers");
  return token && !token->empty() && h != elem.end() && h->second.kind() == Value::Kind::kMap &&
         h->second.AsMap().count(kConsulTokenHeader) > 0;
}

// The one element of a consul block value, when there is exactly one map.
Value::Map* consulElement(Value* block) {
  if (block->kind() != Value::Kind::kList || block->AsList().size() != 1) return nullptr;
  Value& e = block->MutableList().front();
  return e.kind() == Value::Kind::kMap ? &e.MutableMap() : nullptr;
}

// A token configured as the X-Consul-Token header and held in acl_token by the
// state (as an import reads it) is one setting: both send the same header. The
// stored form is planned, so the import plans no change; where the other
// headers change too, the headers are planned as written (Terraform takes no
// mix of the two), and so is the token, which is then kept where written.
void planConsulToken(const Value& prior, const Value::Map& config, Value::Map* planned) {
  if (prior.kind() != Value::Kind::kMap) return;
  auto p = prior.AsMap().find("consul");
  auto c = config.find("consul");
  auto n = planned->find("consul");
  if (p == prior.AsMap().end() || c == config.end() || n == planned->end()) return;
  Value priorBlock = p->second;
  Value configBlock = c->second;
  const Value::Map* was = consulElement(&priorBlock);
  const Value::Map* wants = consulElement(&configBlock);
  Value::Map* plans = consulElement(&n->second);
  if (was == nullptr || wants == nullptr || plans == nullptr) return;
  std::optional<std::string> header;
  if (auto h = wants->find("headers"); h != wants->end() && h->second.kind() == Value::Kind::kMap) {
    header = knownText(h->second.AsMap(), kConsulTokenHeader);
  }
  std::optional<std::string> configured = knownText(*wants, "acl_token");
  std::optional<std::string> stored = knownText(*was, "acl_token");
  if (!header || (configured && !configured->empty()) || stored != header) return;
  auto h = plans->find("headers");
  if (h == plans->end() || h->second.kind() != Value::Kind::kMap) return;
  Value::Map others = h->second.AsMap();
  others.erase(kConsulTokenHeader);
  auto w = was->find("headers");
  const Value held = w == was->end() ? Value() : w->second;
  // No other header is the same as none held (null after an import).
  if (held.kind() == Value::Kind::kMap ? Value(others) != held : !others.empty()) return;
  (*plans)["acl_token"] = Value(*header);
  h->second = held;
}

// The record's own validation wants one health query kind at apply; and a
// token given both in acl_token and as a header would reach the service once.
void validateCheckConsul(const Value::Map&, const Value::Map* elem, framework::Diagnostics* d) {
  if (elem == nullptr) return;
  bool mode = false;
  bool modeKnown = true;
  for (const char* m : {"service", "node", "state"}) {
    auto it = elem->find(m);
    if (it != elem->end() && it->second.IsUnknown()) modeKnown = false;
    std::optional<std::string> v = knownText(*elem, m);
    mode = mode || (v && !v->empty());
  }
  if (modeKnown && !mode) {
    d->errors.push_back(
        qv::Errorf("%s must have at least one check mode set: %s, %s, or %s must be set", "consul",
                   "service", "node", "state"));
  }
  if (consulTokenTwice(*elem)) {
    d->errors.push_back(
        qv::Errorf("Invalid consul block: acl_token and the %q entry of headers both give the ACL "
                   "token, and only one can reach the service; set one of them",
                   kConsulTokenHeader));
  }
}

}  // namespace

constexpr checkType kCheckConsul = {
    .block = "consul",
    .serviceType = "consul",
    .description = "Consul check configuration",
    .shape = ValueType::kList,
    .descriptions = checkConsulDescriptions,
    .attributes = schemaCheckConsul,
    .writer = checkConfigToAPIConsul,
    .reader = checkAPIToStateConsul,
    .hash = nullptr,
    .target = targetFollowsURL("http_addr", consulTargetOf),
    .validate = validateCheckConsul,
    .plan = planConsulToken,
};

}  // namespace quorvane
