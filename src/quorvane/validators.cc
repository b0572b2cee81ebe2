#include "quorvane/validators.h"

#include <re2/re2.h>

#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/format.h"
#include "quorvane/check_types.h"
#include "quorvane/descriptions.h"
#include "quorvane/duration.h"
#include "quorvane/url.h"

namespace quorvane {

using framework::Diagnostics;
using framework::ValidateFunc;
using framework::Value;

namespace {

Diagnostics oneError(std::string message) {
  Diagnostics d;
  d.errors.push_back(qv::Status::Error(std::move(message)));
  return d;
}

// The schemas guarantee the kind; a mismatch is a programming error that is
// reported against the attribute instead of crashing the plugin.
Diagnostics wrongKind(const std::string& attrName, const Value& v) {
  return oneError(
      qv::Sprintf("PROVIDER BUG: unexpected value for %s: %s", attrName, v.DebugString()));
}

bool isText(const Value& v) {
  return v.kind() == Value::Kind::kString || v.kind() == Value::Kind::kNull;
}

bool isNumber(const Value& v) {
  return v.kind() == Value::Kind::kInt || v.kind() == Value::Kind::kFloat ||
         v.kind() == Value::Kind::kNull;
}

bool isMap(const Value& v) {
  return v.kind() == Value::Kind::kMap || v.kind() == Value::Kind::kNull;
}

// A fixed pattern of the program, compiled when a value is first checked
// against it: a start builds the validators of the types it serves but runs
// few of them. Copies share one compilation; safe from any thread.
class lazyRegexp {
 public:
  explicit lazyRegexp(const std::string& pattern) : state_(std::make_shared<state>(pattern)) {}
  const RE2& operator*() const { return compiled(); }
  const RE2* operator->() const { return &compiled(); }

 private:
  struct state {
    explicit state(std::string p) : pattern(std::move(p)) {}
    std::string pattern;
    std::once_flag once;
    std::optional<RE2> re;
  };
  const RE2& compiled() const {
    state* s = state_.get();
    std::call_once(s->once, [s] {
      RE2::Options opts;
      opts.set_log_errors(false);
      s->re.emplace(s->pattern, opts);
    });
    return *s->re;
  }
  std::shared_ptr<state> state_;
};

// Patterns are fixed texts of the program; one that does not compile is a
// programming error, reported on every value rather than taking the plugin down.
lazyRegexp compile(const std::string& pattern) { return lazyRegexp(pattern); }

std::string patternError(const RE2& re) {
  return qv::Sprintf("PROVIDER BUG: invalid pattern %q: %s", re.pattern(), re.error());
}

const RE2& anyCharPattern() {
  static const RE2* const re = new RE2(".+");
  return *re;
}

const RE2& noBlanksPattern() {
  static const RE2* const re = new RE2(R"(^[\S]+$)");
  return *re;
}

ValidateFunc validateCIDPattern(schemaAttr attrName, const char* pattern) {
  auto re = compile(pattern);
  return [attrName = std::move(attrName), re](const Value& v, const std::string&) {
    if (!isText(v)) return wrongKind(attrName, v);
    if (!re->ok()) return oneError(patternError(*re));
    if (!RE2::PartialMatch(v.AsString(), *re)) {
      return oneError(qv::Sprintf("Invalid %s specified (%q)", attrName, v.AsString()));
    }
    return Diagnostics{};
  };
}

// The allowed values as a message names them: (one of "a", "b").
std::string oneOf(const validStringValues& valid) {
  std::string out = "(one of ";
  for (size_t i = 0; i < valid.size(); ++i) out += (i == 0 ? "" : ", ") + qv::GoQuote(valid[i]);
  return out + ")";
}

enum class durationBound { kMin, kMax };

ValidateFunc validateDurationBound(schemaAttr attrName, std::string bound, durationBound which) {
  auto parsed = parseDuration(bound);
  if (!parsed.ok()) {
    std::string message = qv::Sprintf("Invalid time +%q: ", bound) + parsed.status().message();
    return [message](const Value&, const std::string&) { return oneError(message); };
  }
  Duration limit = *parsed;
  return [attrName = std::move(attrName), limit, which](const Value& v, const std::string&) {
    if (!isText(v)) return wrongKind(attrName, v);
    const std::string& text = v.AsString();
    auto d = parseDuration(text);
    if (!d.ok()) {
      return oneError(qv::Sprintf("Invalid %s specified (%q): ", attrName, text) +
                      d.status().message());
    }
    if (which == durationBound::kMin && *d < limit) {
      return oneError(qv::Sprintf("Invalid %s specified (%q): minimum value must be %s", attrName,
                                  text, durationString(limit)));
    }
    if (which == durationBound::kMax && *d > limit) {
      return oneError(
          qv::Sprintf("Invalid %s specified (%q): maximum value must be less than or equal to %s",
                      attrName, text, durationString(limit)));
    }
    return Diagnostics{};
  };
}

// The per-entry check of a map of texts: a bad name is reported alone; a good
// name with a bad value gets the value message.
Diagnostics validateTextMap(const Value& v, const RE2& re, const char* badName,
                            const char* badValue, const char* what) {
  if (!isMap(v)) return wrongKind(what, v);
  Diagnostics d;
  for (const auto& [name, value] : v.AsMap()) {
    if (!RE2::PartialMatch(name, re)) {
      d.errors.push_back(qv::Errorf(badName, name));
      continue;
    }
    std::string text = value.kind() == Value::Kind::kString ? value.AsString() : std::string();
    if (value.kind() != Value::Kind::kString && value.kind() != Value::Kind::kNull) {
      text = value.DebugString();
    }
    if (!RE2::PartialMatch(text, re)) d.errors.push_back(qv::Errorf(badValue, name, text));
  }
  return d;
}

}  // namespace

const std::unordered_set<quorvaneCheckType>& validCheckTypes() {
  // The service's other types: no block makes them, and `type` names them
  // without a warning all the same.
  static constexpr const char* kOtherTypes[] = {
      "cim",
      "quorvanewindowsagent",
      "quorvanewindowsagent,ubo",
      "collectd",
      "composite",
      "dcm",
      "dhcp",
      "elasticsearch",
      "ganglia",
      "googleanalytics",
      "haproxy",
      "http,apache",
      "imap",
      "json,couchdb",
      "json,mongodb",
      "json,ubo",
      "json,riak",
      "ldap",
      "munin",
      "newrelic_rpm",
      "nginx",
      "nrpe",
      "ntp",
      "oracle",
      "pop3",
      "resmon",
      "smtp",
      "snmp,momentum",
      "sqlserver",
      "ssh2",
      "varnish",
      "keynote",
      "keynote_pulse",
      "ec_console",
      "mongodb",
  };
  static const auto* const types = [] {
    auto* s =
        new std::unordered_set<quorvaneCheckType>(std::begin(kOtherTypes), std::end(kOtherTypes));
    for (const checkType* t : checkTypes()) {
      if (!t->serviceTypeUnlisted) s->insert(t->serviceType);
    }
    return s;
  }();
  return *types;
}

ValidateFunc validateIntMin(schemaAttr attrName, int64_t min) {
  return [attrName = std::move(attrName), min](const Value& v, const std::string&) {
    if (!isNumber(v)) return wrongKind(attrName, v);
    if (v.AsInt() < min) {
      return oneError(qv::Sprintf("Invalid %s specified (%d): minimum value must be %d", attrName,
                                  v.AsInt(), min));
    }
    return Diagnostics{};
  };
}

ValidateFunc validateIntMax(schemaAttr attrName, int64_t max) {
  return [attrName = std::move(attrName), max](const Value& v, const std::string&) {
    if (!isNumber(v)) return wrongKind(attrName, v);
    if (v.AsInt() > max) {
      return oneError(qv::Sprintf("Invalid %s specified (%d): maximum value must be %d", attrName,
                                  v.AsInt(), max));
    }
    return Diagnostics{};
  };
}

ValidateFunc validateFloatMin(schemaAttr attrName, double min) {
  return [attrName = std::move(attrName), min](const Value& v, const std::string&) {
    if (!isNumber(v)) return wrongKind(attrName, v);
    if (v.AsFloat() < min) {
      return oneError(qv::Sprintf("Invalid %s specified (%f): minimum value must be %f", attrName,
                                  v.AsFloat(), min));
    }
    return Diagnostics{};
  };
}

ValidateFunc validateFloatMax(schemaAttr attrName, double max) {
  return [attrName = std::move(attrName), max](const Value& v, const std::string&) {
    if (!isNumber(v)) return wrongKind(attrName, v);
    if (v.AsFloat() > max) {
      return oneError(qv::Sprintf("Invalid %s specified (%f): maximum value must be %f", attrName,
                                  v.AsFloat(), max));
    }
    return Diagnostics{};
  };
}

ValidateFunc validateDurationMin(schemaAttr attrName, std::string minDuration) {
  return validateDurationBound(std::move(attrName), std::move(minDuration), durationBound::kMin);
}

ValidateFunc validateDurationMax(schemaAttr attrName, std::string maxDuration) {
  return validateDurationBound(std::move(attrName), std::move(maxDuration), durationBound::kMax);
}

ValidateFunc validateRegexp(schemaAttr attrName, const std::string& pattern) {
  auto re = compile(pattern);
  return [attrName = std::move(attrName), re](const Value& v, const std::string&) {
    if (!isText(v)) return wrongKind(attrName, v);
    if (!re->ok()) return oneError(patternError(*re));
    if (!RE2::PartialMatch(v.AsString(), *re)) {
      return oneError(qv::Sprintf("Invalid %s specified (%q): regexp failed to match string",
                                  attrName, v.AsString()));
    }
    return Diagnostics{};
  };
}

ValidateFunc validateRegexpSyntax(schemaAttr attrName) {
  return [attrName = std::move(attrName)](const Value& v, const std::string&) {
    if (!isText(v)) return wrongKind(attrName, v);
    const std::string& pattern = v.AsString();
    RE2::Options opts;
    opts.set_log_errors(false);
    RE2 re(pattern, opts);
    bool refused = false;
    switch (re.error_code()) {
      case RE2::ErrorMissingBracket:
      case RE2::ErrorMissingParen:
      case RE2::ErrorUnexpectedParen:
      case RE2::ErrorTrailingBackslash:
      case RE2::ErrorBadCharRange:
        refused = true;
        break;
      case RE2::ErrorRepeatArgument:
        refused = pattern.find("(*") == std::string::npos;  // "(*UTF)" is a verb elsewhere
        break;
      default:
        break;
    }
    if (!refused) return Diagnostics{};
    return oneError(qv::Sprintf("Invalid %s specified (%q): not a regular expression: %s", attrName,
                                pattern, re.error()));
  };
}

ValidateFunc validateStringIn(schemaAttr attrName, validStringValues valid) {
  return [attrName = std::move(attrName), valid = std::move(valid)](const Value& v,
                                                                    const std::string&) {
    if (!isText(v)) return wrongKind(attrName, v);
    for (const auto& s : valid) {
      if (s == v.AsString()) return Diagnostics{};
    }
    return oneError(qv::Sprintf("Invalid %q specified: %q not found in list %s", attrName,
                                v.AsString(), oneOf(valid)));
  };
}

ValidateFunc validateContactGroupCID(schemaAttr attrName) {
  return validateCIDPattern(std::move(attrName), "^(/contact_group/(.+))$");
}

ValidateFunc validateUserCID(schemaAttr attrName) {
  return validateCIDPattern(std::move(attrName), "^(/user/(.+))$");
}

namespace {

// The port of a URL's host part ("host:port", "[v6]:port") when it is not a
// port number from 1 to 65535 (the parser checks only that it is digits).
std::optional<std::string> urlPortOutOfRange(const std::string& host) {
  size_t colon = host.rfind(':');
  if (colon == std::string::npos || host.find(']', colon) != std::string::npos) return std::nullopt;
  if (!host.empty() && host[0] != '[' && host.find(':') != colon) return std::nullopt;
  std::string port = host.substr(colon + 1);
  if (port.empty()) return std::nullopt;
  if (port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535) return port;
  return std::nullopt;
}

}  // namespace

ValidateFunc validateHTTPURL(schemaAttr attrName, urlParseFlags checkFlags) {
  return [attrName = std::move(attrName), checkFlags](const Value& v, const std::string&) {
    if (!isText(v)) return wrongKind(attrName, v);
    const std::string& text = v.AsString();
    if ((checkFlags & urlEmptyAllowed) != 0 && text.empty()) return Diagnostics{};
    auto parsed = parseURL(text);
    if (!parsed.ok()) {
      return oneError(qv::Sprintf("Invalid %s specified (%q): ", attrName, text) +
                      parsed.status().message());
    }
    const parsedURL& u = *parsed;
    Diagnostics d;
    if (u.host.empty()) {
      d.errors.push_back(qv::Errorf("Invalid %s specified: host can not be empty", attrName));
    } else if (u.scheme != "http" && u.scheme != "https") {
      d.errors.push_back(qv::Errorf(
          "Invalid %s specified: scheme unsupported (only support http and https)", attrName));
    }
    if (std::optional<std::string> port = urlPortOutOfRange(u.host)) {
      d.errors.push_back(
          qv::Errorf("Invalid %s specified (%q): port %q is not a valid port "
                     "(1 to 65535)",
                     attrName, text, *port));
    }
    if ((checkFlags & urlSchemeRequired) != 0 && u.scheme.empty()) {
      d.errors.push_back(
          qv::Errorf("Schema is missing from URL %q (HINT: https://%s)", text, text));
    }
    if ((checkFlags & urlNoScheme) != 0 && !u.scheme.empty()) {
      d.errors.push_back(
          qv::Errorf("Schema is present on URL %q (HINT: drop the https://%s)", text, text));
    }
    if ((checkFlags & urlNoPath) != 0 && !u.path.empty()) {
      d.errors.push_back(qv::Errorf("Path is present on URL %q (HINT: drop the %s)", text, u.path));
    }
    if ((checkFlags & urlNoQuery) != 0 && !u.rawQuery.empty()) {
      d.errors.push_back(
          qv::Errorf("Query is present on URL %q (HINT: drop the ?%s)", text, u.rawQuery));
    }
    if ((checkFlags & urlNoPort) != 0) {
      if (size_t colon = u.host.find(':'); colon != std::string::npos) {
        d.errors.push_back(qv::Errorf("Port is present on URL %q (HINT: drop the :%s)", text,
                                      u.host.substr(colon + 1)));
      }
    }
    return d;
  };
}

ValidateFunc validateFuncs(std::vector<ValidateFunc> fns) {
  return [fns = std::move(fns)](const Value& v, const std::string& key) {
    for (const auto& fn : fns) {
      if (!fn) continue;
      Diagnostics d = fn(v, key);
      if (!d.warnings.empty() || !d.errors.empty()) return d;
    }
    return Diagnostics{};
  };
}

Diagnostics validateCheckType(const Value& v, const std::string&) {
  if (!isText(v)) return wrongKind("type", v);
  if (validCheckTypes().count(v.AsString()) == 0) {
    Diagnostics d;
    d.warnings.push_back(qv::Sprintf("Possibly unsupported check type: %s", v.AsString()));
    return d;
  }
  return Diagnostics{};
}

Diagnostics validateMetricType(const Value& v, const std::string&) {
  if (!isText(v)) return wrongKind("type", v);
  static const char* const kTypes[] = {"vorn", "composite", "histogram", "numeric", "text"};
  for (const char* t : kTypes) {
    if (v.AsString() == t) return Diagnostics{};
  }
  return oneError(qv::Sprintf("unsupported metric type %s", v.AsString()));
}

Diagnostics validateTag(const Value& v, const std::string&) {
  if (!isText(v)) return wrongKind("tag", v);
  if (v.AsString().find(':') == std::string::npos) {
    return oneError(qv::Sprintf("tag %q is missing a category", v.AsString()));
  }
  return Diagnostics{};
}

Diagnostics validateGraphAxisOptions(const Value& v, const std::string&) {
  if (!isMap(v)) return wrongKind("axis options", v);
  Diagnostics d;
  for (const auto& [key, value] : v.AsMap()) {
    if (key != "logarithmic" && key != "max" && key != "min") {
      d.errors.push_back(qv::Errorf("Invalid axis option specified: %q", key));
    }
  }
  return d;
}

Diagnostics validateHTTPHeaders(const Value& v, const std::string&) {
  return validateTextMap(v, anyCharPattern(), "Invalid HTTP Header specified: %q",
                         "Invalid value for HTTP Header %q specified: %q", "headers");
}

Diagnostics validateCheckCloudWatchDimmensions(const Value& v, const std::string&) {
  return validateTextMap(v, noBlanksPattern(), "Invalid CloudWatch Dimmension Name specified: %q",
                         "Invalid value for CloudWatch Dimmension %q specified: %q", "dimmensions");
}

namespace {

// The record's lists, whether held directly or as optional lists (absent reads as empty).
template <typename T>
const std::vector<T>& listOf(const std::vector<T>& l) {
  return l;
}
template <typename T>
const std::vector<T>& listOf(const std::optional<std::vector<T>>& l) {
  static const std::vector<T> empty;
  return l ? *l : empty;
}

}  // namespace

qv::Status validateContactGroup(const api::ContactGroup& cg) {
  const auto& reminders = listOf(cg.Reminders);
  for (size_t i = 0; i < reminders.size(); ++i) {
    uint64_t reminder = reminders[i];
    if (reminder != 0 && reminder < cg.AggregationWindow) {
      return qv::Errorf("severity %d reminder (%ds) is shorter than the aggregation window (%ds)",
                        i + 1, reminder, cg.AggregationWindow);
    }
  }
  const auto& escalations = listOf(cg.Escalations);
  for (size_t i = 0; i < escalations.size(); ++i) {
    const auto& e = escalations[i];
    if (!e) continue;
    bool hasDelay = e->After != 0;
    bool hasGroup = !e->ContactGroupCID.empty();
    if (hasDelay != hasGroup) {
      return qv::Errorf("severity %d escalation requires both and %s and %s be set", i + 1,
                        "escalate_to", "escalate_after");
    }
  }
  return qv::Status::OK();
}

}  // namespace quorvane
