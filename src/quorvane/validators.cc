/*
 * Builds the checks that schemas run on single configured values, and one check across the fields
 * of a contact group record. The factories take an attribute name with its limits or pattern and
 * return a closure owning copies of them; the other checks have the closure's signature and can be
 * put into a schema directly. A check tests the value's kind first, then its content, and hands
 * problems back as Diagnostics. A pattern or duration bound that does not parse is reported on the
 * checked value instead of stopping schema construction. Fixed tables are function statics, built
 * once and only read afterwards.
 */
#include "quorvane/validators.h"

#include <re2/re2.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/format.h"
#include "base/url.h"
#include "quorvane/check_types.h"
#include "quorvane/descriptions.h"
#include "quorvane/duration.h"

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

// Null passes the kind test here and in isNumber and isMap, so an unset value is not reported as a
// provider bug.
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
  // The state sits behind a shared pointer because a once_flag can be neither copied nor moved,
  // while the closures holding a lazyRegexp must be copyable to fit in a ValidateFunc.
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
    // Checks may run at once: call_once lets one caller compile while the others wait, so re is
    // written a single time and is complete before anyone reads it.
    std::call_once(s->once, [s] {
      RE2::Options opts;
      // RE2 would otherwise log a bad pattern itself; here the failure is found through ok() and
      // reported as a diagnostic.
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
  // Needs at least one character that is not a line break, so empty text fails. The object is
  // deliberately not deleted, which keeps it usable during program exit.
  static const RE2* const re = new RE2(".+");
  return *re;
}

const RE2& noBlanksPattern() {
  // Both anchors are needed because callers use PartialMatch: without them "a b" would pass on its
  // "a" alone.
  static const RE2* const re = new RE2(R"(^[\S]+$)");
  return *re;
}

// The allowed values as a message names them: (one of "a", "b").
std::string oneOf(const validStringValues& valid) {
  std::string out = "(one of ";
  for (size_t i = 0; i < valid.size(); ++i) out += (i == 0 ? "" : ", ") + qv::GoQuote(valid[i]);
  return out + ")";
}

enum class durationBound { kMin, kMax };

ValidateFunc validateDurationBound(schemaAttr attrName, std::string bound, durationBound which) {
  // The bound is parsed once, when the validator is built, and not at each check. If that fails,
  // the returned closure ignores its value and reports the bad bound every time.
  auto parsed = parseDuration(bound);
  if (!parsed.ok()) {
    // Parser messages are appended after formatting, so a percent sign inside one is plain text
    // and not a format directive.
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
    // Both limits are inclusive. With a minimum of "30s", "29s" is refused and "30s" passes;
    // durations are compared and not texts, so "1m" passes too.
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
  // The last parameter, what, serves only to name the attribute when the value is not a map; the
  // two message templates cover the entries.
  if (!isMap(v)) return wrongKind(what, v);
  Diagnostics d;
  for (const auto& [name, value] : v.AsMap()) {
    if (!RE2::PartialMatch(name, re)) {
      d.errors.push_back(qv::Errorf(badName, name));
      continue;
    }
    // A null value is judged as empty text, which both patterns used here refuse. Other kinds that
    // are not text are matched, and shown in the message, in their debug form.
    std::string text = value.kind() == Value::Kind::kString ? value.AsString() : std::string();
    if (value.kind() != Value::Kind::kString && value.kind() != Value::Kind::kNull) {
      text = value.DebugString();
    }
    if (!RE2::PartialMatch(text, re)) d.errors.push_back(qv::Errorf(badValue, name, text));
  }
  return d;
}

}  // namespace

// Joins the fixed names with the service type of every entry in checkTypes(), so a type added to
// that table is known here without a second edit. A name present in both is held once. The set is
// built on the first call and lives until the process ends, so the returned reference stays valid.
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
    for (const checkType* t : checkTypes()) s->insert(t->serviceType);
    return s;
  }();
  return *types;
}

// The bound itself is allowed: with min 1, 0 is refused and 1 passes. The attribute name serves
// only the message.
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

// The limit is inclusive, as in validateFloatMin: with max 100, 100 passes and 100.5 is refused.
// Both numbers appear in the message in %f form.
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

// The pattern is searched for anywhere in the text, so a caller that means the whole text must
// anchor it with ^ and $. Building the validator does not compile the pattern; the first checked
// value does, and copies of the closure share the result.
ValidateFunc validateRegexp(schemaAttr attrName, const std::string& pattern, std::string expected) {
  auto re = compile(pattern);
  std::string says = "expected " + expected;
  return [attrName = std::move(attrName), re, says = std::move(says)](const Value& v,
                                                                      const std::string&) {
    if (!isText(v)) return wrongKind(attrName, v);
    // This first use triggers the compilation. It has to come before the match, since a pattern
    // that failed to compile matches nothing and the user's value would be blamed for it.
    if (!re->ok()) return oneError(patternError(*re));
    if (!RE2::PartialMatch(v.AsString(), *re)) {
      return oneError(qv::Sprintf("Invalid %s specified (%q): ", attrName, v.AsString()) + says);
    }
    return Diagnostics{};
  };
}

namespace {

// A counted repetition "{n}", "{n,}" or "{n,m}".
bool isCountedRepetition(std::string_view q) {
  // The shortest form is "{2}", three characters, so "{}" drops out here. That matters because the
  // digits test below is true for an empty text.
  if (q.size() < 3 || q.front() != '{' || q.back() != '}') return false;
  q = q.substr(1, q.size() - 2);
  size_t comma = q.find(',');
  auto digits = [](std::string_view s) {
    return s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (comma == std::string_view::npos) return digits(q);
  // The empty text after the comma in "{2,}" counts as digits, so an open upper bound is accepted.
  // "{,3}" has its comma at position 0 and is refused.
  return comma > 0 && digits(q.substr(0, comma)) && digits(q.substr(comma + 1));
}

// RE2's stacked repetition ("**", "+{2}") that is a possessive one elsewhere:
// one repetition followed by "+" ("*+", "{2}+").
bool isPossessive(std::string_view stacked) {
  // For "*+" the rest is "*", so it is possessive; for "**" the last character is not "+", and for
  // "+{2}" it is "}", so neither is.
  if (stacked.size() < 2 || stacked.back() != '+') return false;
  std::string_view q = stacked.substr(0, stacked.size() - 1);
  return q == "*" || q == "+" || q == "?" || isCountedRepetition(q);
}

// A counted repetition whose bounds are reversed ("{2,1}"); RE2 reports a
// count above its own limit the same way, which other engines take.
bool isReversedCount(std::string_view q) {
  // Only the part up to the first closing brace is examined; whatever follows it is ignored.
  size_t close = q.find('}');
  if (close == std::string_view::npos || !isCountedRepetition(q.substr(0, close + 1))) return false;
  std::string_view inner = q.substr(1, close - 1);
  size_t comma = inner.find(',');
  // Without a comma, or with nothing after it, there is no second bound to be smaller, so "{2000}"
  // and "{5,}" are not reversed.
  if (comma == std::string_view::npos || comma + 1 == inner.size()) return false;
  // Bounds too long for a number are no smaller for it: compare them as digits.
  auto less = [](std::string_view a, std::string_view b) {
    // Leading zeros are removed first. For a bound of zeros only, find_first_not_of gives npos,
    // and min limits that to the length, leaving an empty text that counts as the smallest number.
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    // Without leading zeros, more digits means a larger number, and texts of equal length order
    // like their numbers. For "{10,9}", "9" is shorter than "10", so the count is reversed;
    // comparing as plain text would say the opposite.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  };
  return less(inner.substr(comma + 1), inner.substr(0, comma));
}

// A named group "(?P<" left without its closing ">" (RE2 takes it for an
// unknown flag, and names what other engines know, "(?P=name)", the same way).
bool hasUnclosedGroupName(const std::string& pattern) {
  for (size_t at = pattern.find("(?P<"); at != std::string::npos;
       at = pattern.find("(?P<", at + 1)) {
    // An even number of backslashes before the parenthesis means they escape one another and the
    // parenthesis opens a group; an odd number makes it a literal, which is passed over.
    size_t backslashes = 0;
    while (backslashes < at && pattern[at - backslashes - 1] == '\\') ++backslashes;
    // The search starts four characters on, just past "(?P<". A ">" anywhere later counts as the
    // closing one.
    if (backslashes % 2 == 0 && pattern.find('>', at + 4) == std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Compiles the text with RE2 only to learn its error code, then refuses just the errors chosen in
// the switch. RE2 lacks constructs that other engines accept, so a failed compilation alone is not
// proof of a bad pattern.
ValidateFunc validateRegexpSyntax(schemaAttr attrName) {
  return [attrName = std::move(attrName)](const Value& v, const std::string&) {
    if (!isText(v)) return wrongKind(attrName, v);
    const std::string& pattern = v.AsString();
    RE2::Options opts;
    opts.set_log_errors(false);
    RE2 re(pattern, opts);
    // Copied because the named group case below replaces the text with a clearer one.
    std::string error = re.error();
    bool refused = false;
    switch (re.error_code()) {
      // These codes stand for broken structure, such as "(a" or "[a", and are refused without
      // looking further.
      case RE2::ErrorMissingBracket:
      case RE2::ErrorMissingParen:
      case RE2::ErrorUnexpectedParen:
      case RE2::ErrorTrailingBackslash:
      case RE2::ErrorBadCharRange:
      case RE2::ErrorBadNamedCapture:
        refused = true;
        break;
      case RE2::ErrorRepeatArgument:
        refused = pattern.find("(*") == std::string::npos;  // "(*UTF)" is a verb elsewhere
        break;
      case RE2::ErrorRepeatOp:
        // RE2 gives the stacked operators as the error argument: "a**" is refused, while "a*+" is
        // let through as possessive.
        refused = !isPossessive(re.error_arg());
        break;
      case RE2::ErrorRepeatSize:
        // "a{2,1}" is refused, but "a{2000}" passes although RE2 rejects it, because the count is
        // only above RE2's limit.
        refused = isReversedCount(re.error_arg());
        break;
      case RE2::ErrorBadPerlOp:
        refused = hasUnclosedGroupName(pattern);
        if (refused) error = "invalid named capture group: (?P<";
        break;
      // Success and the remaining codes pass. One of them is the bad escape RE2 reports for a
      // back-reference such as "\1", which it does not support.
      default:
        break;
    }
    if (!refused) return Diagnostics{};
    return oneError(qv::Sprintf("Invalid %s specified (%q): not a regular expression: %s", attrName,
                                pattern, error));
  };
}

// The comparison is exact, including case. The message lists the allowed values in the order the
// caller gave them.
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
  return validateRegexp(std::move(attrName), "^(/contact_group/(.+))$",
                        "a contact group CID, \"/contact_group/<id>\"");
}

ValidateFunc validateUserCID(schemaAttr attrName) {
  return validateRegexp(std::move(attrName), "^(/user/(.+))$", "a user CID, \"/user/<id>\"");
}

// The part after "/broker/" may be any run of characters without a slash or white space, so
// "/broker/1/2" is refused.
ValidateFunc validateCollectorCID(schemaAttr attrName) {
  return validateRegexp(std::move(attrName), "^/broker/[^/\\s]+$",
                        "a collector CID, \"/broker/<number>\"");
}

namespace {

// A URL's port when it is not a port number from 1 to 65535 (the parser
// checks only that it is digits). A host with colons of its own outside
// brackets is taken as a name whatever follows its last colon.
std::optional<std::string> urlPortOutOfRange(const qv::URL& u) {
  const std::string& port = u.port;
  if (port.empty() || (u.host_port[0] != '[' && u.host.find(':') != std::string::npos)) {
    return std::nullopt;
  }
  // The length test must come first: it keeps stoi to at most five digits, which cannot overflow
  // an int. "65535" passes, "65536" and "0" are returned as out of range, and any text of six
  // digits is refused even if it begins with zeros.
  if (port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535) return port;
  return std::nullopt;
}

}  // namespace

ValidateFunc validateHTTPURL(schemaAttr attrName, urlParseFlags checkFlags) {
  return [attrName = std::move(attrName), checkFlags](const Value& v, const std::string&) {
    if (!isText(v)) return wrongKind(attrName, v);
    const std::string& text = v.AsString();
    // Must precede parsing, so that an allowed empty text is not measured against the host and
    // scheme rules.
    if ((checkFlags & urlEmptyAllowed) != 0 && text.empty()) return Diagnostics{};
    auto parsed = qv::ParseURL(text, qv::URLStrictness::kValidator);
    if (!parsed.ok()) {
      return oneError(qv::Sprintf("Invalid %s specified (%q): ", attrName, text) +
                      parsed.status().message());
    }
    const qv::URL& u = *parsed;
    // The host part and the path as the checks compare them, escapes undone.
    const std::string host = qv::Unescape(u.host_port);
    const std::string path = qv::Unescape(u.path);
    // From here on problems are collected and not returned at once, so one run can show the user
    // several of them, for example a bad port together with an unwanted query.
    Diagnostics d;
    // An empty host takes precedence over the unsupported scheme message; the flag checks further
    // down still run.
    if (host.empty()) {
      d.errors.push_back(qv::Errorf("Invalid %s specified: host can not be empty", attrName));
    } else if (u.scheme != "http" && u.scheme != "https" &&
               !(u.scheme.empty() && (checkFlags & urlSchemeRequired) != 0)) {
      // A missing scheme, where one is required, is said below.
      d.errors.push_back(qv::Errorf(
          "Invalid %s specified: scheme unsupported (only support http and https)", attrName));
    }
    if (std::optional<std::string> port = urlPortOutOfRange(u)) {
      d.errors.push_back(
          qv::Errorf("Invalid %s specified (%q): port %q is not a valid port "
                     "(1 to 65535)",
                     attrName, text, *port));
    }
    // The hint does not repeat the value: a sensitive one is masked in the
    // message, and the scheme to add must stay readable.
    if ((checkFlags & urlSchemeRequired) != 0 && u.scheme.empty()) {
      d.errors.push_back(qv::Errorf(
          "Invalid %s specified (%q): the URL's scheme is missing: begin it with \"https://\" "
          "(or \"http://\")",
          attrName, text));
    }
    if ((checkFlags & urlNoScheme) != 0 && !u.scheme.empty()) {
      d.errors.push_back(
          qv::Errorf("Invalid %s specified: Schema is present on URL %q (HINT: drop the %s://)",
                     attrName, text, u.scheme));
    }
    if ((checkFlags & urlNoPath) != 0 && !path.empty()) {
      d.errors.push_back(
          qv::Errorf("Invalid %s specified: Path is present on URL %q (HINT: drop the %s)",
                     attrName, text, path));
    }
    if ((checkFlags & urlNoQuery) != 0 && !u.raw_query.empty()) {
      d.errors.push_back(
          qv::Errorf("Invalid %s specified: Query is present on URL %q (HINT: drop the ?%s)",
                     attrName, text, u.raw_query));
    }
    if ((checkFlags & urlNoPort) != 0) {
      if (size_t colon = host.find(':'); colon != std::string::npos) {
        d.errors.push_back(
            qv::Errorf("Invalid %s specified: Port is present on URL %q (HINT: drop the :%s)",
                       attrName, text, host.substr(colon + 1)));
      }
    }
    return d;
  };
}

// Runs the checks in the given order and returns the first result that holds anything, so a later
// check may count on the earlier ones having passed. A warning ends the run just as an error does,
// and empty functions are skipped.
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

// Digits are required on at least one side of the point: "10", "10." and ".5" pass, while ".",
// "e3" and "0x10" do not.
ValidateFunc validateNumberText(schemaAttr attrName) {
  return validateRegexp(std::move(attrName),
                        R"(^[-+]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][-+]?[0-9]+)?$)",
                        "a number (\"10\", \"-0.5\", \"1e3\")");
}

// The short form "#fff" is refused, since exactly six digits are needed; upper and lower case both
// pass.
ValidateFunc validateColor(schemaAttr attrName) {
  return validateRegexp(std::move(attrName), "^#[0-9a-fA-F]{6}$",
                        "a colour, \"#\" and six hexadecimal digits (\"#4a00e0\")");
}

// Keeps errorKeys parallel to errors, position by position.
void addErrorAt(Diagnostics& d, std::string key, qv::Status error) {
  // Earlier errors may have been added without a key, so the list is first padded with empty ones.
  // With two such errors the new key lands at index 2, beside its own error; unpadded it would sit
  // at index 0 and point to the wrong one.
  d.errorKeys.resize(d.errors.size());
  d.errors.push_back(std::move(error));
  d.errorKeys.push_back(std::move(key));
}

Diagnostics validateCheckType(const Value& v, const std::string&) {
  if (!isText(v)) return wrongKind("type", v);
  if (validCheckTypes().count(v.AsString()) == 0) {
    Diagnostics d;
    // A warning and not an error, so a type the table does not know can still be used.
    d.warnings.push_back(qv::Sprintf("Possibly unsupported check type: %s", v.AsString()));
    return d;
  }
  return Diagnostics{};
}

Diagnostics validateMetricType(const Value& v, const std::string&) {
  if (!isText(v)) return wrongKind("type", v);
  static const validStringValues kTypes = {"vorn", "composite", "histogram", "numeric", "text"};
  for (const std::string& t : kTypes) {
    if (v.AsString() == t) return Diagnostics{};
  }
  return oneError(qv::Sprintf("Invalid type specified (%q): expected a metric type %s",
                              v.AsString(), oneOf(kTypes)));
}

Diagnostics validateTag(const Value& v, const std::string&) {
  if (!isText(v)) return wrongKind("tag", v);
  // Only the presence of a colon is tested, so "a:b:c" passes and "prod" is refused.
  if (v.AsString().find(':') == std::string::npos) {
    return oneError(qv::Sprintf(
        "Invalid tags specified: tag %q is missing a category: a tag is \"category:value\"",
        v.AsString()));
  }
  return Diagnostics{};
}

Diagnostics validateGraphAxisOptions(const Value& v, const std::string&) {
  if (!isMap(v)) return wrongKind("axis options", v);
  Diagnostics d;
  for (const auto& [key, value] : v.AsMap()) {
    // Names must match exactly, and each unknown one adds its own error, so a single run reports
    // them all.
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
  // A static list gives the absent case something to refer to after the return; a local one would
  // be destroyed and leave a dangling reference. Each element type has its own.
  static const std::vector<T> empty;
  return l ? *l : empty;
}

}  // namespace

// Holds the rules that span several fields, which a check of one attribute cannot see. It returns
// at the first violation, with reminders examined before escalations.
qv::Status validateContactGroup(const api::ContactGroup& cg) {
  const auto& reminders = listOf(cg.Reminders);
  for (size_t i = 0; i < reminders.size(); ++i) {
    uint64_t reminder = reminders[i];
    // A reminder of 0 is exempt. With a window of 300, a reminder of 60 fails, while 0 and 300
    // pass. Severities are numbered from 1, so index 0 is reported as severity 1.
    if (reminder != 0 && reminder < cg.AggregationWindow) {
      return qv::Errorf("severity %d reminder (%ds) is shorter than the aggregation window (%ds)",
                        i + 1, reminder, cg.AggregationWindow);
    }
  }
  const auto& escalations = listOf(cg.Escalations);
  for (size_t i = 0; i < escalations.size(); ++i) {
    const auto& e = escalations[i];
    // An absent entry is passed over but keeps its place, so the severity numbers of later entries
    // stay right.
    if (!e) continue;
    bool hasDelay = e->After != 0;
    bool hasGroup = !e->ContactGroupCID.empty();
    // Refused when exactly one of the two is set; both or neither is fine. A delay of 0 and an
    // empty CID count as not set, so a group with delay 0 is reported as having only escalate_to.
    if (hasDelay != hasGroup) {
      return qv::Errorf(
          "severity %d escalation requires both escalate_to and escalate_after to be set; only %s "
          "is",
          i + 1, hasDelay ? "escalate_after" : "escalate_to");
    }
  }
  return qv::Status::OK();
}

}  // namespace quorvane
