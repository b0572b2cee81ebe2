/*
 * Converts a rule set between its if blocks and the service's record, which keeps rules and
 * contact groups apart. ParseConfig sends each if block through parseIf, which adds at most one
 * rule and files the notify list under the severity; ifsToState joins the two again for the read.
 * The AsRead functions give the form a written value has after that round trip, for the schema to
 * compare with. validateRuleSet refuses at plan what would not survive the trip. Rules that no if
 * block can express are found by unmodelled: the read leaves them out with a warning, and Update
 * refuses to write.
 */
#include "quorvane/resource_quorvane_rule_set.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <utility>

#include "api/main.h"
#include "base/format.h"
#include "framework/set.h"
#include "framework/value_json.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/duration.h"
#include "quorvane/element.h"
#include "quorvane/importer.h"
#include "quorvane/lifecycle.h"
#include "quorvane/log.h"
#include "quorvane/provider_context.h"
#include "quorvane/schema_builders.h"
#include "quorvane/state_writer.h"
#include "quorvane/tags.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

namespace {

// Severities run from 1 to this number, and newRuleSet makes a contact list for each. The schema
// also takes 0, which gets its list when a contact group is first notified at it.
constexpr int kSeverities = 5;

// An object for unmodelledRules to bind its reference to when a record has no rules; with a
// temporary in its place the conditional would copy the whole vector.
const std::vector<api::RuleSetRule> kNoRules;

// What the read and a refused update say of a rule that has no if block.
constexpr char kUnmodelledAdvice[] =
    "change or remove the rule at the service, or replace or destroy the rule set, which "
    "deletes the rule with it";

// What the patterns of the attributes take, in words.
constexpr char kSeconds[] = "whole seconds, digits only (\"300\")";
constexpr char kSomeText[] = "a text that is not empty";
constexpr char kOneLine[] = "one line of text, not empty";

// The value attributes that make a rule for a metric type, in the order the
// first one set is taken; nullptr for a type without rules.
const std::vector<const char*>* criteriaOf(const std::string& metricType) {
  // The order matters: parseIf takes the first name whose text is not empty. A name added here
  // also needs its criterion in kCriteria (parseIf looks it up with at, which throws) and in kAttr
  // of ifsToState, and a place in kKnown and the kAll lists.
  static const std::vector<const char*> kText = {"absent", "changed",   "contains",
                                                 "match",  "not_match", "not_contain"};
  static const std::vector<const char*> kNumeric = {"absent", "changed", "min_value", "max_value"};
  if (metricType == "text") return &kText;
  if (metricType == "numeric") return &kNumeric;
  return nullptr;
}

// A criterion that does not apply to the metric type would make no rule, and
// every later plan would show the condition again: it is refused instead.
framework::Diagnostics validateCriteriaForMetricType(const Value::Map& config) {
  // With no metric_type and value.contains set to x in the first block, the type is taken as
  // numeric, contains is not in that list, and the error names if 0. Errors are gathered over the
  // blocks rather than ending at the first.
  framework::Diagnostics d;
  auto type = config.find("metric_type");
  if (type != config.end() && type->second.IsUnknown()) return d;
  // A missing or null type takes the schema's default here, since the configuration may reach this
  // check without defaults filled in.
  const std::string metricType =
      type == config.end() || type->second.IsNull() ? "numeric" : text(config, "metric_type");
  const std::vector<const char*>* order = criteriaOf(metricType);
  if (order == nullptr) return d;  // the attribute's own check refuses the type
  static const char* const kAll[] = {"absent",    "changed",     "contains",  "match",
                                     "not_match", "not_contain", "min_value", "max_value"};
  std::vector<Value::Map> ifs = blocks(config, "if");
  for (size_t i = 0; i < ifs.size(); ++i) {
    for (const Value::Map& value : blocks(ifs[i], "value")) {
      for (const char* name : kAll) {
        if (text(value, name).empty()) continue;
        bool applies = std::find_if(order->begin(), order->end(), [&](const char* n) {
                         return std::string(n) == name;
                       }) != order->end();
        if (!applies) {
          d.errors.push_back(qv::Errorf(
              "if %d: value.%s does not apply to a %s metric; set metric_type or use another "
              "condition",
              i, name, metricType));
        }
      }
    }
  }
  return d;
}

// Whether the attribute is unknown yet, or holds something unknown: a check
// that needs it waits for plan.
bool unknownYet(const Value::Map& e, const char* name) {
  auto it = e.find(name);
  // An attribute that is absent counts as known. A block with one unknown attribute inside counts
  // as unknown as a whole.
  return it != e.end() && !it->second.IsWhollyKnown();
}

// What keeps a service rule out of the if blocks, which the service's UI or API
// can make: a criterion no value attribute stands for, or an "on absence" rule
// whose seconds are not a number. Empty for a rule that has its if block.
std::string unmodelled(const api::RuleSetRule& rule) {
  // These are the service's names for the criteria, the ones parseIf writes and ifsToState reads.
  // The attribute names differ: max value here is max_value in the schema.
  static const char* const kKnown[] = {"match",     "contains",       "max value",
                                       "min value", "does not match", "does not contain",
                                       "on change", "on absence"};
  const std::string& c = rule.Criteria;
  if (std::find(std::begin(kKnown), std::end(kKnown), c) == std::end(kKnown)) {
    return qv::Sprintf("the criterion %q, which this provider does not know", c);
  }
  // ifsToState calls get<double>() on this value, which throws for a string or null, so this test
  // has to keep such a rule away from it.
  if (c == "on absence" && !rule.Value.is_number()) {
    return qv::Sprintf("the criterion %q with the value %s, not a number of seconds", c,
                       rule.Value.is_null() ? std::string("null") : rule.Value.dump());
  }
  return "";
}

// Each rule of rs that has no if block, as "rule <n> of <count> has ...".
std::vector<std::string> unmodelledRules(const api::RuleSet& rs) {
  const std::vector<api::RuleSetRule>& rules = rs.Rules ? *rs.Rules : kNoRules;
  std::vector<std::string> out;
  for (size_t i = 0; i < rules.size(); ++i) {
    if (std::string why = unmodelled(rules[i]); !why.empty()) {
      // Positions are counted from 1, so the second of three reads as rule 2 of 3. They are
      // positions in the service's list, not indexes of if blocks.
      out.push_back(qv::Sprintf("rule %d of %d has %s", static_cast<int64_t>(i + 1),
                                static_cast<int64_t>(rules.size()), why));
    }
  }
  return out;
}

std::string quotedList(const std::vector<std::string>& groups) {
  if (groups.empty()) return "nobody";
  std::string out;
  for (const std::string& g : groups) out += (out.empty() ? "" : ", ") + qv::GoQuote(g);
  return out;
}

// What an if block makes of the record: a rule only when its value block names
// a condition (and an over block gives both a function and a window); its
// notify CIDs land under its severity whatever it makes. The service keeps one
// list of contact groups per severity and reads it back into every rule of
// that severity; a rule it does not have, or a list merged from two, would be
// planned again at every plan.
void validateIfs(const std::vector<Value::Map>& ifs, const std::string& metricType,
                 framework::Diagnostics& d) {
  static const char* const kAll[] = {"absent",    "changed",     "contains",  "match",
                                     "not_match", "not_contain", "min_value", "max_value"};
  std::string conditions;
  if (const std::vector<const char*>* order = criteriaOf(metricType)) {
    for (const char* name : *order)
      conditions += (conditions.empty() ? "" : ", ") + std::string(name);
  } else {  // a metric type not known yet (or refused on its own): any of them
    for (const char* name : kAll)
      conditions += (conditions.empty() ? "" : ", ") + std::string(name);
  }
  // The contact groups each severity notifies, as the first if of it gives them.
  std::map<int64_t, std::pair<size_t, std::vector<std::string>>> bySeverity;
  for (size_t i = 0; i < ifs.size(); ++i) {
    const std::string at = qv::Sprintf("if.%d", static_cast<int64_t>(i));
    std::vector<Value::Map> values = blocks(ifs[i], "value");
    // While the value block is unknown its conditions cannot be judged, so both the window error
    // and the missing-condition error are held back; the then part is still checked.
    const bool known = !unknownYet(ifs[i], "value");
    bool names = false;
    for (const Value::Map& value : known ? values : std::vector<Value::Map>{}) {
      // A condition counts here whether or not it fits the metric type.
      // validateCriteriaForMetricType reports the misfit, so the same block does not also get the
      // missing-condition error.
      for (const char* name : kAll) names = names || !text(value, name).empty();
      for (const Value::Map& over : blocks(value, "over")) {
        std::string last = text(over, "last");
        // 000 has no digit but 0 and counts as no window, just as parseIf drops a window whose
        // last is 0. The test reads characters, so a very long number cannot overflow it.
        bool window = !last.empty() && last.find_first_not_of('0') != std::string::npos;
        if (text(over, "using").empty() || !window) {
          addErrorAt(
              d, at + ".value.0.over.0",
              qv::Errorf("if %d: value.over needs both using and last (a window of more than "
                         "0 seconds); without them no window is sent",
                         static_cast<int64_t>(i)));
        }
      }
    }
    if (known && !names) {
      // The error points at the place that needs the edit: at if.N when there is no value block,
      // at if.N.value.0 when the block is there but names no condition.
      addErrorAt(d, values.empty() ? at : at + ".value.0",
                 qv::Errorf("if %d: %s, so the service would hold no rule for it: give %s one of "
                            "%s",
                            static_cast<int64_t>(i),
                            values.empty() ? "no value block" : "value names no condition",
                            values.empty() ? "it a value block with" : "value", conditions));
    }

    // Skipping here also keeps this block out of bySeverity, so a later if is not compared with a
    // list that is still open.
    if (unknownYet(ifs[i], "then")) continue;
    std::vector<Value::Map> thens = blocks(ifs[i], "then");
    int64_t severity = 0;
    std::vector<std::string> notify;
    // Without a then block the severity stays 0 with nobody notified, which is how such an if is
    // sent. A then block without a severity means 1, the schema's default.
    if (!thens.empty()) {
      auto sev = thens[0].find("severity");
      severity = sev == thens[0].end() || sev->second.IsNull() ? 1 : integer(thens[0], "severity");
      notify = texts(thens[0], "notify");
    }
    const std::string notifyAt = thens.empty() ? at : at + ".then.0.notify";
    // Sorting a copy makes lists comparable whatever their order and puts equal entries side by
    // side, which adjacent_find needs: b, a, b sorts to a, b, b and b is reported.
    std::vector<std::string> sorted = notify;
    std::sort(sorted.begin(), sorted.end());
    if (auto dup = std::adjacent_find(sorted.begin(), sorted.end()); dup != sorted.end()) {
      addErrorAt(d, notifyAt,
                 qv::Errorf("if %d: notify lists %q twice, and the service keeps it once: list "
                            "each contact group once",
                            static_cast<int64_t>(i), *dup));
      // A list with a repeat is not recorded, so one mistake does not bring a second error from
      // the comparison below.
      continue;
    }
    // try_emplace stores the index and list of the first if of a severity and leaves them alone
    // afterwards. Say if 0 notifies a and b at severity 1: if 1 with b and a passes, while if 2
    // with a alone fails and is reported against if 0.
    auto [first, inserted] = bySeverity.try_emplace(severity, i, sorted);
    if (!inserted && first->second.second != sorted) {
      addErrorAt(d, notifyAt,
                 qv::Errorf("if %d: severity %d notifies %s, but if %d of the same severity "
                            "notifies %s: the service keeps one list of contact groups per "
                            "severity, so give every if of severity %d the same notify list",
                            static_cast<int64_t>(i), severity, quotedList(sorted),
                            static_cast<int64_t>(first->second.first),
                            quotedList(first->second.second), severity));
    }
  }
}

// The record names its metric by exactly one of the two (at plan, the
// configuration is refused the same, without the check, which may not be
// known yet).
qv::Status metricChoice(const std::string& check, bool name, bool pattern) {
  if (name && pattern) {
    return qv::Errorf(
        "RuleSet for check ID %s has both metric_name and metric_pattern, must be one or the "
        "other",
        check);
  }
  if (!name && !pattern) {
    return qv::Errorf("RuleSet for check ID %s must supply either metric_name or metric_pattern",
                      check);
  }
  return qv::Status::OK();
}

framework::Diagnostics validateRuleSet(const Value::Map& config) {
  framework::Diagnostics d = validateCriteriaForMetricType(config);
  auto type = config.find("metric_type");
  // validateIfs waits until metric_type is known, because the conditions it suggests depend on it.
  // Its errors are added to those of the criteria check, so one plan shows both.
  if (type == config.end() || type->second.IsWhollyKnown()) {
    const std::string metricType =
        type == config.end() || type->second.IsNull() ? "numeric" : text(config, "metric_type");
    validateIfs(blocks(config, "if"), metricType, d);
  }
  // There are three answers: false for absent or null, true for a known value, and an empty
  // optional for one still unknown. An empty optional equals neither true nor false, so an unknown
  // metric_name silences both errors below, and Validate decides at apply.
  auto given = [&config](const char* name) -> std::optional<bool> {
    auto it = config.find(name);
    if (it == config.end() || it->second.IsNull()) return false;
    if (!it->second.IsWhollyKnown()) return std::nullopt;
    return true;
  };
  std::optional<bool> name = given("metric_name");
  std::optional<bool> pattern = given("metric_pattern");
  if (name == true && pattern == true) {
    addErrorAt(d, "metric_pattern",
               qv::Status::Error("metric_name and metric_pattern are both set: the rule set "
                                 "watches one metric stream by name or by pattern, not both"));
  } else if (name == false && pattern == false) {
    addErrorAt(d, "",
               qv::Status::Error("one of metric_name and metric_pattern must be set: the rule set "
                                 "watches one metric stream, by name or by pattern"));
  }
  return d;
}

// A rule's value as the text of a value attribute.
std::string openText(const api::OpenValue& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (v.is_number_float()) {
    // A whole number held as a float would be dumped as 90.0 and differ from a written 90, so it
    // is turned into 90. Below 1e15 a double holds whole numbers exactly and the cast to int64_t
    // cannot overflow. A value such as 2.5 goes on to dump.
    double d = v.get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
      return std::to_string(static_cast<int64_t>(d));
    }
  }
  return v.dump();
}

// The service keeps a rule's wait in whole minutes: any other count of
// seconds would read back rounded down, a change at every plan.
framework::Diagnostics validateAfter(const Value& v, const std::string&) {
  framework::Diagnostics d;
  if (v.kind() != Value::Kind::kString) return d;
  auto seconds = parseDuration(v.AsString() + "s");
  // 120 passes and parseIf sends 2 minutes; 90 leaves a remainder of 30 seconds and is refused. A
  // text that does not parse is left to the pattern check that runs beside this one.
  if (seconds.ok() && *seconds % kMinute != 0) {
    d.errors.push_back(
        qv::Errorf("Invalid after specified (%q): must be whole minutes, a multiple of 60 seconds",
                   v.AsString()));
  }
  return d;
}

// absent as it reads back: the whole seconds sent, without leading zeros.
std::string absentAsRead(const Value& v) {
  if (v.kind() != Value::Kind::kString) return std::string();
  // 0300 parses as 300 seconds and gives 300. When parsing fails, the answer has to match parseIf,
  // which stores 0 then.
  auto seconds = parseDuration(v.AsString() + "s");
  if (!seconds.ok()) return v.AsString().empty() ? v.AsString() : "0";  // sent as 0
  return qv::Sprintf("%d", *seconds / kSecond);
}

// over.last as it reads back: the decimal seconds without leading zeros.
std::string lastAsRead(const Value& v) {
  if (v.kind() != Value::Kind::kString) return std::string();
  const std::string& t = v.AsString();
  if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return t;
  // 0300 has its first other digit at index 1 and gives 300; 000 has none and gives 0. Working on
  // the text keeps a number too long for an integer intact.
  size_t digit = t.find_first_not_of('0');
  return digit == std::string::npos ? "0" : t.substr(digit);
}

// changed makes a rule only as "true"; any other text would send none, and
// the condition would show again at every plan.
framework::Diagnostics validateChanged(const Value& v, const std::string&) {
  framework::Diagnostics d;
  // An empty text passes, since parseIf takes it as not set; false is refused rather than read as
  // switched off.
  if (v.kind() == Value::Kind::kString && !v.AsString().empty() && v.AsString() != "true") {
    d.errors.push_back(qv::Errorf(
        "Invalid changed specified (%q): \"true\" is the one value; leave changed out otherwise",
        v.AsString()));
  }
  return d;
}

// after as it reads back: the seconds without leading zeros, and none for 0.
std::string afterAsRead(const Value& v) {
  if (v.kind() != Value::Kind::kString) return std::string();
  auto seconds = parseDuration(v.AsString() + "s");
  if (!seconds.ok()) return v.AsString();  // refused by validation
  // ifsToState writes after just when the wait is not 0, so a written 0 comes back as an absent
  // text.
  if (*seconds == 0) return std::string();
  return qv::Sprintf("%d", *seconds / kSecond);
}

// The contact groups of a severity in the order the accessor holds them (the
// configuration's, as last applied) when they are the same groups; sorted
// otherwise. The service does not keep the order.
Value notifyAsHeld(const framework::ResourceData& d, const std::string& key,
                   std::vector<std::string> groups) {
  std::sort(groups.begin(), groups.end());
  Value held = d.Get(key);
  // With no list held, the sorted groups are returned. The same happens below for a held list with
  // an element that is not a string, such as one still unknown.
  if (held.kind() != Value::Kind::kList) return Value(groups);
  std::vector<std::string> order;
  for (const Value& e : held.AsList()) {
    if (e.kind() != Value::Kind::kString) return Value(groups);
    order.push_back(e.AsString());
  }
  std::vector<std::string> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  // Held b, a against a, b from the service keeps b, a, so no change of order is planned. Against
  // a, c the groups differ and the sorted a, c is returned.
  return Value(sorted == groups ? order : groups);
}

}  // namespace

const attrDescrs& ruleSetDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"check", "The CID of the check that contains the metric for this rule set"},
      {"if", "A rule to execute for this rule set"},
      {"link", "URL to show users when this rule set is active (e.g. wiki)"},
      {"metric_type", "The type of data flowing through the specified metric stream"},
      {"notes", "Notes describing this rule set"},
      {"parent", "Parent CID that must be healthy for this rule set to be active"},
      {"metric_name", "The name of the metric stream within a check to register the rule set with"},
      {"metric_pattern",
       "The pattern match (regex) of the metric stream within a check to register the rule set "
       "with"},
      {"metric_filter", "The tag filter a pattern match ruleset will user"},
      {"tags", "Tags associated with this rule set"},
      {"rule_set_id", "The rule set's CID (\"/rule_set/<id>\"), the same as its id"},
  };
  return *t;
}

const attrDescrs& ruleSetIfDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"then", "Description of the action(s) to take when this rule set is active"},
      {"value", "Predicate that the rule set uses to evaluate a stream of metrics"},
  };
  return *t;
}

const attrDescrs& ruleSetThenDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"after",
       "The length of time we should wait before contacting the contact groups after this "
       "ruleset has faulted."},
      {"notify",
       "List of contact groups to notify at the following appropriate severity if this rule set "
       "is active."},
      {"severity", "Send a notification at this severity level."},
  };
  return *t;
}

const attrDescrs& ruleSetValueDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"absent",
       "Fire the rule set if there has been no data for the given metric stream over the last "
       "duration"},
      {"changed", "Boolean indicating the value has changed"},
      {"contains", "Fire the rule set if the text metric contain the following string"},
      {"match", "Fire the rule set if the text metric exactly match the following string"},
      {"not_match", "Fire the rule set if the text metric not match the following string"},
      {"min_value", "Fire the rule set if the numeric value less than the specified value"},
      {"not_contain", "Fire the rule set if the text metric does not contain the following string"},
      {"max_value", "Fire the rule set if the numeric value is more than the specified value"},
      {"over", "Use a derived value using a window"},
  };
  return *t;
}

const attrDescrs& ruleSetOverDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"last", "Duration over which data from the last interval is examined"},
      {"using", "Define the window function to use over the last duration"},
  };
  return *t;
}

const validStringValues& validRuleSetMetricTypes() {
  static const validStringValues* const v = new validStringValues{"numeric", "text"};
  return *v;
}

const validStringValues& validRuleSetWindowingFunctions() {
  // The names go to the service as written: parseIf copies using into the rule without
  // translation, and ifsToState copies it back.
  static const validStringValues* const v = new validStringValues{
      "average",        "stddev",   "derive",          "derive_stddev", "counter",
      "counter_stddev", "derive_2", "derive_2_stddev", "counter_2",     "counter_2_stddev"};
  return *v;
}

bool stringInSlice(const std::string& s, const std::vector<std::string>& list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

quorvaneRuleSet newRuleSet() {
  quorvaneRuleSet rs = wrapRecord<quorvaneRuleSet>(api::NewRuleSet());
  // Each severity from 1 to 5 starts with a list that exists and is empty, so the record names the
  // severities nobody is notified at instead of leaving them out. Rules likewise has to exist,
  // because parseIf appends to it without a test.
  rs.ContactGroups.emplace();
  for (int k = 1; k <= kSeverities; ++k) {
    (*rs.ContactGroups)[static_cast<uint8_t>(k)] = std::vector<std::string>{};
  }
  rs.Rules = std::vector<api::RuleSetRule>{};
  return rs;
}

qv::Result<quorvaneRuleSet> loadRuleSet(api::API& client, const std::string& cid) {
  return wrapFetched<quorvaneRuleSet>(api::FetchRuleSet(client, cid));
}

namespace {

// One if block: its rule (when it names a criterion) and its contact groups.
qv::Status parseIf(const Value::Map& ifBlock, quorvaneRuleSet* rs) {
  // The then part comes first and writes into rs directly, so its contact groups stay even when
  // the block yields no rule further down. rs must arrive with ContactGroups and Rules present and
  // MetricType settled; ParseConfig does this before its loop.
  api::RuleSetRule rule;
  for (const Value::Map& then : blocks(ifBlock, "then")) {
    if (std::string after = text(then, "after"); !after.empty()) {
      auto d = parseDuration(after + "s");
      if (!d.ok()) {
        return d.status().WrapTemplate(
            qv::Sprintf("unable to parse %q duration %q: {{err}}", "after", after));
      }
      // The rule's wait is in minutes: 300 seconds gives 5. The division drops a remainder, which
      // is why validateAfter takes whole minutes alone.
      rule.Wait = *d > 0 ? static_cast<uint64_t>(*d / kMinute) : 0;
    }
    int64_t severity = integer(then, "severity");
    // A negative number would wrap to a huge unsigned one, so it becomes 0 first.
    rule.Severity = severity > 0 ? static_cast<uint64_t>(severity) : 0;
    auto key = static_cast<uint8_t>(rule.Severity);
    for (const std::string& cid : texts(then, "notify")) {
      // operator[] creates the entry for a severity that newRuleSet did not prepare, such as 0,
      // with no list in it yet.
      auto& list = (*rs->ContactGroups)[key];
      if (!list) list.emplace();
      // Contact groups are shared per severity, so two if blocks of one severity bring the same
      // list: the first adds a and b, the second finds them there and adds nothing.
      if (!stringInSlice(cid, *list)) list->push_back(cid);
    }
  }

  std::vector<Value::Map> values = blocks(ifBlock, "value");
  if (values.empty()) return qv::Status::OK();
  const Value::Map& value = values[0];

  const std::vector<const char*>* order = criteriaOf(rs->MetricType);
  if (order == nullptr) {
    return qv::Errorf("PROVIDER BUG: unsupported rule set metric type: %q", rs->MetricType);
  }
  // The loop ends at the first attribute that has a text, so a block gives at most one criterion.
  // The schema's conflicts keep two from being set together; if two did arrive, the order of
  // criteriaOf would decide.
  for (const char* name : *order) {
    std::string v = text(value, name);
    if (v.empty()) continue;
    const std::string attrName = name;
    if (attrName == "absent") {
      rule.Criteria = "on absence";
      auto d = parseDuration(v + "s");
      // An absent of 300 becomes the integer 300, so it is not sent as a float. A text that does
      // not parse becomes 0, which absentAsRead mirrors.
      if (!d.ok()) {
        rule.Value = 0;
      } else if (*d % kSecond == 0) {
        rule.Value = static_cast<int64_t>(*d / kSecond);
      } else {
        rule.Value = static_cast<double>(*d) / static_cast<double>(kSecond);
      }
    } else if (attrName == "changed") {
      // With another text Criteria stays empty, and the test at the end of the function then adds
      // no rule.
      if (v == "true") rule.Criteria = "on change";
    } else {
      static const std::map<std::string, std::string> kCriteria = {
          {"contains", "contains"},        {"match", "match"},
          {"not_match", "does not match"}, {"not_contain", "does not contain"},
          {"min_value", "min value"},      {"max_value", "max value"},
      };
      // at throws for a name missing from the map. The map holds the names of both criteriaOf
      // lists other than absent and changed, so the lookup succeeds.
      rule.Criteria = kCriteria.at(attrName);
      // Bounds are stored as text too, not as numbers; openText takes either form when the rule is
      // read back.
      rule.Value = v;
    }
    break;
  }

  for (const Value::Map& over : blocks(value, "over")) {
    uint64_t last = 0;
    if (over.count("last")) {
      std::string lastText = text(over, "last");
      // strtoll reports overflow through errno and does not reset it on success, so it has to be
      // cleared first. The number must also use up the whole text: 30x stops at x and is refused.
      errno = 0;
      char* end = nullptr;
      long long n = lastText.empty() ? 0 : std::strtoll(lastText.c_str(), &end, 10);
      if (lastText.empty() || end == nullptr || *end != '\0' || errno == ERANGE || n < 0) {
        return qv::Errorf("unable to parse %q duration %q: %s", "last", lastText,
                          errno == ERANGE ? "value out of range" : "not a decimal integer");
      }
      last = static_cast<uint64_t>(n);
    }
    std::string fn = text(over, "using");
    // Function and window go together or not at all. A last of 0 means no window, and the rule is
    // then sent without either.
    if (!fn.empty() && last != 0) {
      rule.WindowingDuration = last;
      rule.WindowingFunction = fn;
    }
  }

  if (!rule.Criteria.empty()) rs->Rules->push_back(std::move(rule));
  return qv::Status::OK();
}

}  // namespace

qv::Status quorvaneRuleSet::ParseConfig(framework::ResourceData* d) {
  if (!ContactGroups) ContactGroups.emplace();
  if (auto v = optionalText(d, "check")) CheckCID = *v;
  if (auto v = optionalText(d, "link")) Link = *v;
  // metric_type has to be read before the if blocks, because parseIf picks its list of conditions
  // by MetricType.
  if (auto v = optionalText(d, "metric_type")) MetricType = *v;
  if (auto v = optionalText(d, "notes")) Notes = *v;
  if (auto v = optionalText(d, "parent")) Parent = *v;
  if (auto v = optionalText(d, "metric_name")) MetricName = *v;
  if (auto v = optionalText(d, "metric_pattern")) MetricPattern = *v;
  if (auto v = optionalText(d, "metric_filter")) Filter = *v;
  // The rules are replaced, while contact groups are added to what ContactGroups already holds, so
  // a record parsed twice would keep the groups of the first pass.
  Rules = std::vector<api::RuleSetRule>{};
  for (const Value::Map& ifBlock : blocks(d, "if")) QV_RETURN_IF_ERROR(parseIf(ifBlock, this));
  if (auto [v, ok] = d->GetOk("tags"); ok) Tags = derefStringList(flattenSet(v));
  return Validate();
}

qv::Status quorvaneRuleSet::Validate() const {
  // This runs at apply, when values that were unknown at plan have settled; validateRuleSet had to
  // let those through.
  QV_RETURN_IF_ERROR(metricChoice(CheckCID, !MetricName.empty(), !MetricPattern.empty()));
  // These lists name the criteria bound to one metric type. on change and on absence are in
  // neither and fit both.
  static const std::vector<std::string> kTextual = {"match", "does not match", "contains",
                                                    "does not contain"};
  static const std::vector<std::string> kNumeric = {"max value", "min value"};
  // Either way the conditional yields a temporary vector, whose life the const reference extends
  // to the end of the function.
  const auto& rules = Rules ? *Rules : std::vector<api::RuleSetRule>{};
  for (size_t i = 0; i < rules.size(); ++i) {
    const std::string& c = rules[i].Criteria;
    if (c.empty()) {
      return qv::Errorf("rule %d for check ID %s has an empty criteria", i, CheckCID);
    }
    if (stringInSlice(c, kTextual) && MetricType != "text") {
      return qv::Errorf(
          "rule %d for check ID %s is using a textual criteria '%s' but is flagged as a numeric "
          "type.  Did you mean 'metric_type = \"text\"'?",
          i, CheckCID, c);
    }
    if (stringInSlice(c, kNumeric) && MetricType != "numeric") {
      return qv::Errorf(
          "rule %d for check ID %s is using a numeric criteria '%s' but is flagged as a text "
          "type.  Did you mean 'metric_type = \"numeric\"'?",
          i, CheckCID, c);
    }
  }
  return qv::Status::OK();
}

qv::Status quorvaneRuleSet::Create(api::API& client) {
  return createRecord(this, client, api::CreateRuleSet);
}

qv::Status quorvaneRuleSet::Update(api::API& client) {
  // The record is rebuilt from the configuration, which cannot hold a rule that
  // has no if block: sending it would drop such a rule at the service, so the
  // update is refused while the service holds one (and without the held record
  // nothing is written).
  QV_ASSIGN_OR_RETURN(api::RuleSet held, api::FetchRuleSet(client, CID));
  if (std::vector<std::string> rules = unmodelledRules(held); !rules.empty()) {
    // The message names the first such rule alone, for example rule 2 of 3, even when there are
    // more.
    return qv::Errorf("%s; the update would drop that rule, so nothing was sent: %s", rules.front(),
                      kUnmodelledAdvice);
  }
  return updateRecord(*this, client, api::UpdateRuleSet, "Unable to update rule set %s: {{err}}");
}

std::shared_ptr<framework::Resource> resourceRuleSet() {
  // The schemas are built from the inside out: then and over first, value around over, the if
  // block around then and value, and last the resource.
  framework::SchemaMap then = convertToHelperSchema(
      ruleSetThenDescriptions(),
      {
          {"after", attr({.Type = ValueType::kString,
                          .Optional = true,
                          .ValidateFn = validateFuncs(
                              {validateRegexp("after", "^[0-9]+$", kSeconds), validateAfter}),
                          .Equivalent = sameAsRead(afterAsRead)})},
          {"notify", textList({.Optional = true, .MinItems = 1},
                              {.ValidateFn = validateContactGroupCID("notify")})},
          {"severity", attr({.Type = ValueType::kInt,
                             .Optional = true,
                             .Default = Value(1),
                             .ValidateFn = validateFuncs(
                                 {validateIntMax("severity", 5), validateIntMin("severity", 0)})})},
      });

  framework::SchemaMap over = convertToHelperSchema(
      ruleSetOverDescriptions(),
      {
          {"last", attr({.Type = ValueType::kString,
                         .Optional = true,
                         .ValidateFn = validateRegexp("last", "^[0-9]+$", kSeconds),
                         .Equivalent = sameAsRead(lastAsRead)})},
          {"using",
           attr({.Type = ValueType::kString,
                 .Optional = true,
                 .ValidateFn = validateStringIn("using", validRuleSetWindowingFunctions())})},
      });

  // At most one criterion per value block; a window may derive the value that
  // a bound compares, so over goes with min_value and max_value.
  const exclusiveGroup criteria("if.value.",
                                {"absent", "changed", "contains", "match", "not_match", "min_value",
                                 "not_contain", "max_value", "over"},
                                {{"min_value", "over"}, {"max_value", "over"}});
  // Gives the eight conditions one shape: an optional text that conflicts with what the group
  // lists for its name. min_value may stand beside over but not beside max_value or contains.
  // criteria is captured by reference, so the lambda must not outlive this function.
  auto criterion = [&criteria](const char* name, framework::ValidateFunc check,
                               framework::EquivalentFunc same = nullptr) {
    return attr({.Type = ValueType::kString,
                 .Optional = true,
                 .ConflictsWith = criteria.conflictsOf(name),
                 .ValidateFn = std::move(check),
                 .Equivalent = std::move(same)});
  };
  framework::SchemaMap value = convertToHelperSchema(
      ruleSetValueDescriptions(),
      {
          {"absent", criterion("absent", validateRegexp("absent", "^[0-9]+$", kSeconds),
                               sameAsRead(absentAsRead))},
          {"changed", criterion("changed", validateChanged)},
          {"contains", criterion("contains", validateRegexp("contains", ".+", kSomeText))},
          {"match", criterion("match", validateRegexp("match", ".+", kSomeText))},
          {"not_match", criterion("not_match", validateRegexp("not_match", ".+", kSomeText))},
          {"min_value", criterion("min_value", validateNumberText("min_value"))},
          {"not_contain", criterion("not_contain", validateRegexp("not_contain", ".+", kSomeText))},
          {"max_value", criterion("max_value", validateNumberText("max_value"))},
          {"over",
           listBlock(
               {.Optional = true, .ConflictsWith = criteria.conflictsOf("over"), .MaxItems = 1},
               over)},
      });

  // Neither block is required by the schema. A missing value is refused by validateIfs, with a
  // message that lists the conditions to choose from; a missing then is accepted and means
  // severity 0 with nobody notified.
  framework::SchemaMap ifBlock = convertToHelperSchema(
      ruleSetIfDescriptions(), {
                                   {"then", listBlock({.Optional = true, .MaxItems = 1}, then)},
                                   {"value", listBlock({.Optional = true, .MaxItems = 1}, value)},
                               });

  // A change of check, metric_name, metric_pattern or metric_filter replaces the rule set; the
  // other configurable attributes are updated in place. The Equivalent functions on after, absent,
  // last, notes and parent keep a mere difference in spelling, such as 0300 for 300 or surrounding
  // blanks, from being planned as a change.
  return std::make_shared<framework::Resource>(framework::Resource{
      .Schema = convertToHelperSchema(
          ruleSetDescriptions(),
          {
              {"check", attr({.Type = ValueType::kString,
                              .Required = true,
                              .ForceNew = true,
                              .ValidateFn = validateRegexp("check", "^(/check/(.+))$",
                                                           "a check CID, \"/check/<id>\"")})},
              {"if", listBlock({.Required = true, .MinItems = 1}, ifBlock)},
              {"link",
               attr({.Type = ValueType::kString,
                     .Optional = true,
                     .Computed = true,
                     .ValidateFn = validateHTTPURL("link", urlSchemeRequired | urlEmptyAllowed)})},
              {"metric_type",
               attr({.Type = ValueType::kString,
                     .Optional = true,
                     .Default = Value("numeric"),
                     .ValidateFn = validateStringIn("metric_type", validRuleSetMetricTypes())})},
              {"notes", attr({.Type = ValueType::kString,
                              .Optional = true,
                              .Computed = true,
                              .Equivalent = sameTrimmed})},
              {"parent",
               attr({.Type = ValueType::kString,
                     .Optional = true,
                     .Computed = true,
                     .ValidateFn = validateRegexp("parent", "^[\\d]+_[\\d\\w]+$",
                                                  "\"<number>_<metric>\", the check's number "
                                                  "and the metric's name (\"1234_cpu\")"),
                     .Equivalent = sameTrimmed})},
              {"metric_name", attr({.Type = ValueType::kString,
                                    .Optional = true,
                                    .ForceNew = true,
                                    .ValidateFn = validateRegexp("metric_name", "^[\\S]+$",
                                                                 "a metric name without blanks")})},
              {"metric_pattern",
               attr({.Type = ValueType::kString,
                     .Optional = true,
                     .ForceNew = true,
                     .ValidateFn = validateRegexp("metric_pattern", "^.+$", kOneLine)})},
              {"metric_filter",
               attr({.Type = ValueType::kString,
                     .Optional = true,
                     .ForceNew = true,
                     .ValidateFn = validateRegexp("metric_filter", "^.+$", kOneLine)})},
              {"tags", tagMakeCaseBlindSchema()},
              {"rule_set_id", computed(ValueType::kString)},
          }),
      .Create = ruleSetCreate,
      .Read = ruleSetRead,
      .Update = ruleSetUpdate,
      .Delete = ruleSetDelete,
      .Exists = ruleSetExists,
      .Importer = importerPassthroughUnescape(),
      .ValidateConfigFn = validateRuleSet,
      .Description = "A rule set: the rules that raise alerts of a severity from the values of a "
                     "check's metric, and the contact groups notified.",
  });
}

namespace {

// One if element per service rule.
qv::Result<Value::List> ifsToState(const framework::ResourceData& d, const api::RuleSet& rs) {
  Value::List ifs;
  for (const api::RuleSetRule& rule : rs.Rules.value_or(std::vector<api::RuleSetRule>{})) {
    if (!unmodelled(rule).empty()) continue;  // the read warns of it
    // The index counts the if elements written so far, not the service's rules: when rule 1 of 2
    // is skipped, rule 2 becomes if.0. The held then and notify values are looked up under this
    // path.
    const std::string at = qv::Sprintf("if.%d.", static_cast<int64_t>(ifs.size()));
    Value::Map value, over, then;
    const std::string& c = rule.Criteria;
    // The reverse of kCriteria in parseIf. The two must stay in step, because a criterion that
    // unmodelled lets through and this map lacks would fall into the absence branch below.
    static const std::map<std::string, std::string> kAttr = {
        {"match", "match"},
        {"contains", "contains"},
        {"max value", "max_value"},
        {"min value", "min_value"},
        {"does not match", "not_match"},
        {"does not contain", "not_contain"},
    };
    if (auto it = kAttr.find(c); it != kAttr.end()) {
      value[it->second] = openText(rule.Value);
    } else if (c == "on change") {
      value["changed"] = "true";
    } else {  // "on absence", its seconds a number (unmodelled says so)
      // 300 is printed as 300.000000s, parsed, and divided back to 300.
      auto dur = parseDuration(qv::Sprintf("%fs", rule.Value.get<double>()));
      value["absent"] = dur.ok() ? qv::Sprintf("%d", *dur / kSecond) : std::string("0");
    }
    // Minutes become seconds again, the reverse of parseIf: 5 gives 300. A wait of 0 leaves after
    // out, as afterAsRead expects.
    if (rule.Wait != 0) then["after"] = qv::Sprintf("%d", rule.Wait * 60);
    then["severity"] = Value(static_cast<int64_t>(rule.Severity));
    if (rule.WindowingFunction) {
      over["using"] = *rule.WindowingFunction;
      over["last"] = qv::Sprintf("%d", rule.WindowingDuration);
      value["over"] = Value(Value::List{Value(std::move(over))});
    }
    bool notifies = false;
    // The map's keys are uint8_t. Without the bound, severity 257 would be cut to 1 and take the
    // groups of that severity.
    if (rs.ContactGroups && rule.Severity <= 255) {
      auto it = rs.ContactGroups->find(static_cast<uint8_t>(rule.Severity));
      if (it != rs.ContactGroups->end()) {
        std::vector<std::string> notify = it->second.value_or(std::vector<std::string>{});
        notifies = !notify.empty();
        // Rules of the same severity get the whole list of that severity, since the record does
        // not say which rule a group came from.
        then["notify"] = notifyAsHeld(d, at + "then.0.notify", std::move(notify));
      }
    }
    // An if without then is sent as severity 0, no wait, nobody notified;
    // read that back as no then unless one is held already.
    Value held = d.Get(at + "then");
    bool keepThen = rule.Severity != 0 || rule.Wait != 0 || notifies ||
                    (held.kind() == Value::Kind::kList && !held.AsList().empty());
    Value::Map ifBlock{{"value", Value(Value::List{Value(std::move(value))})}};
    ifBlock["then"] = keepThen ? Value(Value::List{Value(std::move(then))}) : Value(Value::List{});
    ifs.push_back(Value(std::move(ifBlock)));
  }

  return ifs;
}

}  // namespace

qv::Status ruleSetCreate(framework::ResourceData* d, const framework::Meta& meta) {
  return createObject(d, meta, newRuleSet(), "rule set", ruleSetRead);
}

qv::Status ruleSetRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  QV_ASSIGN_OR_RETURN(quorvaneRuleSet rs, loadRuleSet(*client, d->Id()));
  d->SetId(rs.CID);
  // Such a rule blocks no plan and no destroy: Terraform refreshes before both
  // with the same calls, so an error here would keep the rule set from ever
  // being destroyed. The update refuses instead.
  for (const std::string& rule : unmodelledRules(rs)) {
    // Terraform 0.12 shows no warning of a read; its log has this line.
    logLine(qv::Sprintf("[WARN] rule set %q: %s", rs.CID, rule));
    d->AddWarning(
        qv::Sprintf("rule set %q: %s", rs.CID, rule),
        qv::Sprintf("The rule is left out of the if blocks and stays at the service as it is. "
                    "An update of this rule set is refused, as it would drop the rule: %s.",
                    kUnmodelledAdvice));
  }
  stateWriter state(d, "Unable to store rule set %q attribute: {{err}}");
  state.Set("rule_set_id", rs.CID);
  // ifsToState reads the then and notify values still held in d, so it must run before the if
  // attribute is overwritten below.
  QV_ASSIGN_OR_RETURN(Value::List ifs, ifsToState(*d, rs));
  state.Set("check", rs.CheckCID);
  logLine(framework::ValueToJson(Value(ifs)).dump(2));
  state.Set("if", Value(ifs));
  state.Set("link", rs.Link.value_or(""));
  state.Set("metric_name", rs.MetricName);
  state.Set("metric_pattern", rs.MetricPattern);
  state.Set("metric_filter", rs.Filter);
  state.Set("metric_type", rs.MetricType);
  // Trimmed, the form the service's texts read back in; the framework keeps
  // written texts that differ only in their surrounding blanks.
  state.Set("notes", suppressWhitespace(Value(rs.Notes.value_or(""))));
  state.Set("parent", suppressWhitespace(Value(rs.Parent.value_or(""))));
  state.Set("tags", Value(tagsToState(apiToTags(rs.Tags.value_or(std::vector<std::string>{})))));
  // The results of the single Set calls are not looked at one by one; the outcome is taken from
  // the writer here.
  return state.status();
}

qv::Status ruleSetUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  return updateObject(d, meta, newRuleSet(), "rule set", ruleSetRead);
}

qv::Status ruleSetDelete(framework::ResourceData* d, const framework::Meta& meta) {
  return deleteObject(d, meta, api::DeleteRuleSetByCID, "rule set");
}

qv::Result<bool> ruleSetExists(framework::ResourceData* d, const framework::Meta& meta) {
  return objectExists(d, meta, api::FetchRuleSet);
}

}  // namespace quorvane
