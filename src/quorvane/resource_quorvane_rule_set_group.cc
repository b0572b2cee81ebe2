#include "quorvane/resource_quorvane_rule_set_group.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/main.h"
#include "base/format.h"
#include "framework/block_count.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/element.h"
#include "quorvane/importer.h"
#include "quorvane/lifecycle.h"
#include "quorvane/log.h"
#include "quorvane/provider_context.h"
#include "quorvane/schema_builders.h"
#include "quorvane/state_writer.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

namespace {

// Bounds the notify lists everywhere below. The limit of raise_severity in the schema and the
// texts that say "sev1 to sev5" spell out 5 themselves, so they must change together with it.
constexpr int kSeverities = 5;

// The schema, the descriptions, the validation, the parse and the read all take the attribute name
// from here, so that they agree: 3 gives "sev3".
std::string sevName(int k) { return qv::Sprintf("sev%d", k); }

// An open value in the default form of the log lines: a text as it is, a number
// in its shortest form, lists as [a b], objects as map[k:v], null as <nil>.
std::string defaultForm(const api::OpenValue& v) {
  if (v.is_null()) return "<nil>";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) return qv::FormatFloat(v.get<double>());
  std::vector<std::string> parts;
  for (const auto& [key, e] : v.items())
    parts.push_back(v.is_object() ? key + ":" + defaultForm(e) : defaultForm(e));
  return qv::Sprintf(v.is_object() ? "map%v" : "%v", parts);
}

std::string defaultForm(const std::optional<std::vector<std::string>>& l) {
  return qv::Sprintf("%v", l.value_or(std::vector<std::string>{}));
}

// The record as the log lines show a value in its default form: the fields in
// declaration order inside braces, separated by blanks; an absent list or map as
// an empty one.
std::string describe(const api::RuleSetGroup& g) {
  std::vector<std::string> groups;
  if (g.ContactGroups)
    for (const auto& [severity, cids] : *g.ContactGroups)
      groups.push_back(qv::Sprintf("%d:%s", severity, defaultForm(cids)));
  std::vector<std::string> formulas;
  if (g.Formulas)
    for (const auto& f : *g.Formulas)
      formulas.push_back(qv::Sprintf("{%s %s %d}", defaultForm(f.Expression),
                                     defaultForm(f.RaiseSeverity), f.Wait));
  std::vector<std::string> conditions;
  if (g.RuleSetConditions)
    for (const auto& c : *g.RuleSetConditions)
      conditions.push_back(qv::Sprintf("{%s %s}", defaultForm(c.MatchingSeverities), c.RuleSetCID));
  return qv::Sprintf("{%s map%v %v %s %v %s}", g.CID, groups, formulas, g.Name, conditions,
                     defaultForm(g.Tags));
}

// The expression of a fetched formula as text; the service stores the text it
// was given, anything else is shown in its JSON form rather than dropped.
std::string expressionToState(const api::OpenValue& v) {
  // Text is returned bare, because dump() would put JSON quotes around it and the state would
  // differ from the configuration. A number 5 falls through to dump() and becomes "5".
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

// The service keeps one list of contact groups per severity, read back as one
// notify block, and none when nobody is notified: a second block would be
// dropped, and an empty one planned again at every run.
framework::Diagnostics validateNotify(const Value::Map& config) {
  framework::Diagnostics d;
  auto notify = config.find("notify");
  // Values not known yet cannot be counted or tested for emptiness, so the check is skipped until
  // the whole of notify is known.
  if (notify == config.end() || !notify->second.IsWhollyKnown()) return d;
  std::vector<Value::Map> given = blocks(notify->second);
  if (given.size() > 1) {
    d.errors.push_back(qv::Errorf(
        "notify: %d blocks given, and the service keeps one: list the contact groups of every "
        "severity (sev1 to sev5) in one notify block",
        static_cast<int64_t>(given.size())));
    // The count error is enough on its own, so the loop below sees at most one block.
    return d;
  }
  for (const Value::Map& e : given) {
    bool anyone = false;
    // One contact group at one severity is enough; the other lists may stay empty.
    for (int k = 1; k <= kSeverities; ++k) anyone = anyone || !texts(e, sevName(k)).empty();
    if (!anyone) {
      d.errors.push_back(
          qv::Errorf("notify: the block names no contact group, and the service keeps no empty "
                     "notify: leave it out when nobody is notified"));
    }
  }
  return d;
}

// The letters of an expression that name conditions: words of one capital
// letter, "A" for the first condition in index order.
std::vector<char> conditionLetters(const std::string& expression) {
  std::vector<char> out;
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t i = 0; i < expression.size();) {
    if (!word(expression[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < expression.size() && word(expression[end])) ++end;
    if (end - i == 1 && expression[i] >= 'A' && expression[i] <= 'Z') out.push_back(expression[i]);
    i = end;
  }
  return out;
}

// The conditions are sent in index order and named by their place in it: two
// with one index leave which is "A" undefined, and a letter past the last
// condition names none.
framework::Diagnostics validateConditions(const Value::Map& config) {
  framework::Diagnostics d;
  auto given = config.find("condition");
  if (given == config.end() || given->second.IsNull() || given->second.IsUnknown()) return d;
  // A rule set made in the same apply is not known yet; the indexes and the
  // number of conditions are.
  bool counted = true;
  size_t count = 0;
  std::map<int64_t, std::string> byIndex;
  auto ruleSetOf = [](const Value::Map& c) {
    auto it = c.find("rule_set");
    return it != c.end() && it->second.IsUnknown() ? std::string("(known after apply)")
                                                   : text(c, "rule_set");
  };
  for (const Value& e : given->second.kind() == Value::Kind::kSet ? given->second.AsSet().List()
                                                                  : given->second.AsList()) {
    // Terraform 0.12 stands one element in for a dynamic block of unknown count.
    if (e.kind() != Value::Kind::kMap || framework::IsBlockPlaceholder(e)) {
      counted = false;
      continue;
    }
    ++count;
    const Value::Map& c = e.AsMap();
    auto index = c.find("index");
    if (index == c.end() || !index->second.IsWhollyKnown()) continue;
    auto [first, inserted] = byIndex.try_emplace(integer(c, "index"), ruleSetOf(c));
    if (!inserted) {
      addErrorAt(d, "condition",
                 qv::Errorf("condition: the conditions of rule sets %q and %q both have index %d, "
                            "so which of them comes first, and which letter of the formulas names "
                            "it, is not defined: give each condition its own index",
                            std::min(first->second, ruleSetOf(c)),
                            std::max(first->second, ruleSetOf(c)), first->first));
    }
  }
  if (!counted || count == 0) return d;
  auto formulas = config.find("formula");
  if (formulas == config.end()) return d;
  for (const Value::Map& f : blocks(formulas->second)) {
    auto expression = f.find("expression");
    if (expression == f.end() || !expression->second.IsWhollyKnown()) continue;
    const std::string text = quorvane::text(f, "expression");
    for (char letter : conditionLetters(text)) {
      if (static_cast<size_t>(letter - 'A') < count) continue;
      const std::string letters =
          count == 1 ? std::string("the one condition is A")
                     : qv::Sprintf("the %d conditions are A to %s, in the order of their index",
                                   static_cast<int64_t>(count),
                                   std::string(1, static_cast<char>('A' + count - 1)));
      addErrorAt(d, "formula",
                 qv::Errorf("formula %q: %s names no condition: %s", text, std::string(1, letter),
                            letters));
      break;
    }
  }
  return d;
}

framework::Diagnostics validateRuleSetGroup(const Value::Map& config) {
  framework::Diagnostics d = validateNotify(config);
  framework::Diagnostics c = validateConditions(config);
  for (size_t i = 0; i < c.errors.size(); ++i) addErrorAt(d, c.errorKeys[i], c.errors[i]);
  return d;
}

}  // namespace

// The comparison must stay strict: with "less or equal", Sort would swap conditions of equal index
// and lose their order.
bool conditionSorter::Less(size_t i, size_t j) const {
  return integer(conditions[i], "index") < integer(conditions[j], "index");
}

void conditionSorter::Sort() {
  // Insertion sort through Less and Swap: the lists are short, and equal
  // indexes keep the set's order, so a plan is the same every time.
  for (size_t i = 1; i < Len(); ++i) {
    // Testing j > 0 first keeps j - 1 from wrapping around. With indexes 20, 10, 10 the first pass
    // gives 10, 20, 10; the second moves the last 10 before 20 and stops at its equal.
    for (size_t j = i; j > 0 && Less(j, j - 1); --j) Swap(j, j - 1);
  }
}

// The severity as an integer, whatever JSON type it arrives in. What cannot be read as a number
// gives 0, which lies outside the 1 to 5 the schema accepts and so never passes for a configured
// severity.
int64_t raiseSeverityToState(const api::OpenValue& v) {
  if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // NaN must go first: it fails both range tests below, and converting it to an integer is
    // undefined.
    if (!(d == d)) return 0;  // NaN
    // As a double, the largest int64 rounds up to 2^63, which no longer fits. Hence >= and not >:
    // 2^63 itself must be clamped before the cast.
    if (d >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
      return std::numeric_limits<int64_t>::max();
    }
    if (d <= static_cast<double>(std::numeric_limits<int64_t>::min())) {
      return std::numeric_limits<int64_t>::min();
    }
    // The cast drops the fraction, so 3.9 gives 3.
    return static_cast<int64_t>(d);
  }
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s.empty()) return 0;
    size_t start = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (start == s.size()) return 0;
    // Only an optional sign and digits pass. strtoll alone would skip leading spaces and stop at
    // the first odd character, reading "3x" as 3; here it gives 0.
    for (size_t i = start; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return 0;
    }
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would be taken for an overflow.
    errno = 0;
    long long n = std::strtoll(s.c_str(), nullptr, 10);
    // Text is held to the 32-bit range, unlike the numeric branches: "3000000000" gives 2147483647
    // and "-3000000000" gives -2147483648. ERANGE covers text too long even for 64 bits.
    if (errno == ERANGE || n > std::numeric_limits<int32_t>::max() ||
        n < std::numeric_limits<int32_t>::min()) {
      return s[0] == '-' ? std::numeric_limits<int32_t>::min()
                         : std::numeric_limits<int32_t>::max();
    }
    return n;
  }
  return 0;
}

// Each severity starts with a present but empty list, and so do the tags. Whatever the
// configuration leaves out is therefore an empty list in the record, not an absent one.
quorvaneRuleSetGroup newRuleSetGroup() {
  quorvaneRuleSetGroup g = wrapRecord<quorvaneRuleSetGroup>(api::NewRuleSetGroup());
  g.ContactGroups.emplace();
  for (int k = 1; k <= kSeverities; ++k) {
    (*g.ContactGroups)[static_cast<uint8_t>(k)] = std::vector<std::string>{};
  }
  g.Tags = std::vector<std::string>{};
  return g;
}

qv::Result<quorvaneRuleSetGroup> loadRuleSetGroup(api::API& client, const std::string& cid) {
  auto fetched = api::FetchRuleSetGroup(client, cid);
  // Logged before the move below, which may empty the record; a failed fetch has no record to
  // print.
  if (fetched.ok()) logLine("RuleSetGroup: " + describe(*fetched));
  return wrapFetched<quorvaneRuleSetGroup>(std::move(fetched));
}

qv::Status quorvaneRuleSetGroup::ParseConfig(framework::ResourceData* d) {
  if (auto v = optionalText(d, "name")) Name = *v;

  std::vector<Value::Map> notify = blocks(d, "notify");
  // Only the first block is read, as validateNotify turns down a second one. Without a block, the
  // lists keep what the record started with.
  if (!notify.empty()) {
    if (!ContactGroups) ContactGroups.emplace();
    for (int k = 1; k <= kSeverities; ++k) {
      auto& list = (*ContactGroups)[static_cast<uint8_t>(k)];
      // An entry may be missing or hold no list, since a record need not come from
      // newRuleSetGroup; it needs one before the appends.
      if (!list) list.emplace();
      for (const std::string& cg : texts(notify[0], sevName(k))) {
        list->push_back(cg);
      }
    }
  }

  std::vector<Value::Map> formulas = blocks(d, "formula");
  if (!formulas.empty()) {
    Formulas.emplace();
    Formulas->reserve(formulas.size());
    for (const Value::Map& f : formulas) {
      api::RuleSetGroupFormula out;
      out.Expression = text(f, "expression");
      // The target is unsigned, so a negative value is raised to 0 first: -1 would otherwise
      // become 18446744073709551615. The same holds for wait.
      out.RaiseSeverity = static_cast<uint64_t>(std::max<int64_t>(0, integer(f, "raise_severity")));
      out.Wait = static_cast<uint64_t>(std::max<int64_t>(0, integer(f, "wait")));
      Formulas->push_back(std::move(out));
    }
  }

  // The blocks come from a set, whose order means nothing to the user, so they are sorted before
  // the index is dropped: 20 and 10 are sent as 10, then 20.
  conditionSorter sorter{blocks(d, "condition")};
  if (sorter.Len() > 0) {
    sorter.Sort();
    RuleSetConditions.emplace();
    RuleSetConditions->reserve(sorter.Len());
    for (const Value::Map& c : sorter.conditions) {
      api::RuleSetGroupCondition out;
      out.MatchingSeverities = texts(c, "matching_severities");
      out.RuleSetCID = text(c, "rule_set");
      RuleSetConditions->push_back(std::move(out));
    }
  }

  // With no tags configured, the record keeps the list it already has.
  if (auto [v, ok] = d->GetOk("tags"); ok) Tags = derefStringList(flattenSet(v));

  logLine("RuleSetGroup: " + describe(*this));
  return Validate();
}

qv::Status quorvaneRuleSetGroup::Create(api::API& client) {
  return createRecord(this, client, api::CreateRuleSetGroup);
}

qv::Status quorvaneRuleSetGroup::Update(api::API& client) {
  return updateRecord(*this, client, api::UpdateRuleSetGroup,
                      "Unable to update rule set group %s: {{err}}");
}

// Logs the record and accepts it: the limits on severities, waits and block counts are enforced
// earlier, by the schema and validateNotify.
qv::Status quorvaneRuleSetGroup::Validate() const {
  logLine("RuleSetGroup: &" + describe(*this));
  return qv::Status::OK();
}

// The table is allocated once and never freed, so it stays usable while other statics are
// destroyed at exit. Its keys must match the attribute names in resourceRuleSetGroup.
const attrDescrs& ruleSetGroupDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"name", "The name of the rule set group"},
      {"notify", "The contact groups to notify, by severity"},
      {"formula",
       "A formula over the group's conditions and the severity it raises when it holds; at "
       "least one"},
      {"condition",
       "A condition: a rule set and the severities at which its alerts count; at least one"},
      {"tags", "Tags of the rule set group, each \"category:value\" or a bare word"},
  };
  return *t;
}

const attrDescrs& ruleSetGroupNotifyDescriptions() {
  static const attrDescrs* const t = [] {
    auto* m = new attrDescrs;
    for (int k = 1; k <= kSeverities; ++k) {
      (*m)[sevName(k)] = qv::Sprintf(
          "The CIDs of the contact groups notified at severity %d (\"/contact_group/<id>\")", k);
    }
    return m;
  }();
  return *t;
}

const attrDescrs& ruleSetGroupFormulaDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"expression",
       "The expression over the group's conditions that, when it holds, raises an alert"},
      {"raise_severity", "The severity of the alert the formula raises, 1 (highest) to 5"},
      {"wait", "How long the expression must hold before the alert is raised, 0 or more"},
  };
  return *t;
}

const attrDescrs& ruleSetGroupConditionDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"index",
       "The condition's position among the group's conditions: conditions are sent in "
       "ascending order of it, and it is not sent itself"},
      {"rule_set", "The CID of the rule set the condition watches (\"/rule_set/<id>\")"},
      {"matching_severities",
       "The severities (\"1\" to \"5\") at which the rule set's alerts satisfy the condition"},
  };
  return *t;
}

std::shared_ptr<framework::Resource> resourceRuleSetGroup() {
  framework::SchemaMap notify;
  for (int k = 1; k <= kSeverities; ++k) {
    notify[sevName(k)] =
        textList({.Optional = true}, {.ValidateFn = validateContactGroupCID(sevName(k))});
  }

  framework::SchemaMap formula{
      {"expression", attr({.Type = ValueType::kString,
                           .Required = true,
                           .ValidateFn = validateRegexp("expression", "\\S",
                                                        "an expression over the conditions' "
                                                        "letters (\"A and B\")")})},
      {"raise_severity",
       attr({.Type = ValueType::kInt,
             .Required = true,
             .ValidateFn = validateFuncs(
                 {validateIntMax("raise_severity", 5), validateIntMin("raise_severity", 1)})})},
      {"wait", attr({.Type = ValueType::kInt,
                     .Required = true,
                     .ValidateFn = validateFuncs({validateIntMin("wait", 0)})})},
  };

  framework::SchemaMap condition{
      {"index", attr({.Type = ValueType::kInt, .Required = true})},
      {"rule_set", attr({.Type = ValueType::kString,
                         .Required = true,
                         .ValidateFn = validateRegexp("rule_set", "^/rule_set/.+$",
                                                      "a rule set CID, \"/rule_set/<id>\"")})},
      {"matching_severities",
       textList({.Required = true, .MinItems = 1},
                {.ValidateFn = validateRegexp("matching_severities", "^[1-5]$",
                                              "a severity, \"1\" to \"5\"")})},
  };

  return std::make_shared<framework::Resource>(framework::Resource{
      .Schema = convertToHelperSchema(
          ruleSetGroupDescriptions(),
          {
              {"name", attr({.Type = ValueType::kString, .Required = true})},
              {"notify", setBlock({.Optional = true},
                                  convertToHelperSchema(ruleSetGroupNotifyDescriptions(), notify))},
              {"formula",
               setBlock({.Required = true, .MinItems = 1},
                        convertToHelperSchema(ruleSetGroupFormulaDescriptions(), formula))},
              {"condition",
               setBlock({.Required = true, .MinItems = 1},
                        convertToHelperSchema(ruleSetGroupConditionDescriptions(), condition))},
              // An empty tag is not sent, and would show again at every plan.
              {"tags",
               textList({.Optional = true},
                        {.ValidateFn = validateRegexp("tags", ".+", "a tag that is not empty")})},
          }),
      .Create = ruleSetGroupCreate,
      .Read = ruleSetGroupRead,
      .Update = ruleSetGroupUpdate,
      .Delete = ruleSetGroupDelete,
      .Exists = ruleSetGroupExists,
      .Importer = importerPassthroughUnescape(),
      .ValidateConfigFn = validateRuleSetGroup,
      .Description = "A rule set group: alerts raised when a formula over the alerts of several "
                     "rule sets holds, and the contact groups notified.",
  });
}

qv::Status ruleSetGroupCreate(framework::ResourceData* d, const framework::Meta& meta) {
  return createObject(d, meta, newRuleSetGroup(), "rule set group", ruleSetGroupRead);
}

qv::Status ruleSetGroupRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  // A failed fetch returns here, before the id or any attribute is touched.
  QV_ASSIGN_OR_RETURN(quorvaneRuleSetGroup g, loadRuleSetGroup(*client, d->Id()));
  // The conditions as state held them, in index order: a fetched condition
  // that is still the one at its position keeps its configured index, so
  // indexes such as 10 and 20 do not turn into 1 and 2 and show a change at
  // every plan.
  conditionSorter prior{blocks(d, "condition")};
  prior.Sort();

  d->SetId(g.CID);
  stateWriter state(d, "Unable to store rule set group %q attribute: {{err}}");

  Value::List formulas;
  for (const api::RuleSetGroupFormula& f :
       g.Formulas.value_or(std::vector<api::RuleSetGroupFormula>{})) {
    formulas.push_back(Value(Value::Map{{"expression", expressionToState(f.Expression)},
                                        {"raise_severity", raiseSeverityToState(f.RaiseSeverity)},
                                        {"wait", f.Wait}}));
  }
  state.Set("formula", Value(std::move(formulas)));
  state.Set("name", g.Name);

  // One notify entry holding the five lists; none when nobody is notified, as
  // a configuration without notify has it.
  Value::Map notify;
  bool anyone = false;
  // A missing map, a missing severity and a severity without a list all read as an empty list, so
  // the entry always has its five keys.
  for (int k = 1; k <= kSeverities; ++k) {
    std::vector<std::string> list;
    if (g.ContactGroups) {
      auto it = g.ContactGroups->find(static_cast<uint8_t>(k));
      if (it != g.ContactGroups->end() && it->second) list = *it->second;
    }
    anyone = anyone || !list.empty();
    notify[sevName(k)] = Value(list);
  }
  // An entry with five empty lists would be a block that validateNotify rejects, hence the empty
  // list instead.
  state.Set("notify", anyone ? Value(Value::List{Value(std::move(notify))}) : Value(Value::List{}));

  Value::List conditions;
  const auto fetched = g.RuleSetConditions.value_or(std::vector<api::RuleSetGroupCondition>{});
  for (size_t i = 0; i < fetched.size(); ++i) {
    const auto& c = fetched[i];
    std::vector<std::string> severities = c.MatchingSeverities.value_or(std::vector<std::string>{});
    // Without a match in the prior state, as after an import, the position counted from 1 serves
    // as the index.
    int64_t index = static_cast<int64_t>(i + 1);
    if (i < prior.Len()) {
      const Value::Map& p = prior.conditions[i];
      // Both fields must match at the same position, and the severities in the same order. With
      // prior indexes 10 and 20 and only the second condition changed at the service, the state
      // gets 10 and 2.
      if (text(p, "rule_set") == c.RuleSetCID && texts(p, "matching_severities") == severities) {
        index = integer(p, "index");
      }
    }
    conditions.push_back(Value(Value::Map{
        {"index", index}, {"rule_set", c.RuleSetCID}, {"matching_severities", Value(severities)}}));
  }
  state.Set("condition", Value(std::move(conditions)));
  state.Set("tags", Value(g.Tags.value_or(std::vector<std::string>{})));
  // The outcome of the writes above is not checked one by one; the writer reports it here.
  return state.status();
}

qv::Status ruleSetGroupUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  // Starts from a blank record, not a fetched one, so a severity or tag list removed from the
  // configuration is empty in the record instead of keeping its old entries.
  return updateObject(d, meta, newRuleSetGroup(), "rule set group", ruleSetGroupRead);
}

qv::Status ruleSetGroupDelete(framework::ResourceData* d, const framework::Meta& meta) {
  return deleteObject(d, meta, api::DeleteRuleSetGroupByCID, "rule set group");
}

qv::Result<bool> ruleSetGroupExists(framework::ResourceData* d, const framework::Meta& meta) {
  return objectExists(d, meta, api::FetchRuleSetGroup);
}

}  // namespace quorvane
