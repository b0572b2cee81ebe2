#include "quorvane/resource_quorvane_rule_set_group.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

#include "api/main.h"
#include "base/format.h"
#include "quorvane/descriptions.h"
#include "quorvane/importer.h"
#include "quorvane/log.h"
#include "quorvane/provider_context.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

constexpr int kSeverities = 5;

std::shared_ptr<Schema> attr(ValueType type, bool required) {
  auto s = std::make_shared<Schema>();
  s->Type = type;
  s->Required = required;
  s->Optional = !required;
  return s;
}

std::shared_ptr<Schema> textList(bool required) {
  auto s = attr(ValueType::kList, required);
  s->Elem = framework::NewSchema({.Type = ValueType::kString});
  return s;
}

std::shared_ptr<Schema> blockSet(framework::SchemaMap elem, bool required) {
  auto s = attr(ValueType::kSet, required);
  auto r = std::make_shared<framework::Resource>();
  r->Schema = std::move(elem);
  s->Elem = r;
  if (required) s->MinItems = 1;
  return s;
}

std::string sevName(int k) { return qv::Sprintf("sev%d", k); }

std::vector<Value::Map> blockElements(framework::ResourceData* d, const char* name) {
  std::vector<Value::Map> out;
  auto [v, ok] = d->GetOk(name);
  if (!ok) return out;
  std::vector<Value> items =
      v.kind() == Value::Kind::kSet ? v.AsSet().List() : std::vector<Value>(v.AsList());
  for (const Value& e : items) {
    if (e.kind() == Value::Kind::kMap) out.push_back(e.AsMap());
  }
  return out;
}

std::vector<std::string> texts(const Value& v, bool skipEmpty) {
  std::vector<std::string> out;
  if (v.kind() != Value::Kind::kList) return out;
  for (const Value& e : v.AsList()) {
    if (e.kind() != Value::Kind::kString) continue;
    if (skipEmpty && e.AsString().empty()) continue;
    out.push_back(e.AsString());
  }
  return out;
}

Value member(const Value::Map& m, const char* name) {
  auto it = m.find(name);
  return it == m.end() ? Value() : it->second;
}

std::string describe(const api::RuleSetGroup& g) {
  auto j = api::json::Encode(g);
  return j.ok() ? *j : std::string("<unprintable>");
}

// The expression of a fetched formula as text; the service stores the text it
// was given, anything else is shown in its JSON form rather than dropped.
std::string expressionToState(const api::OpenValue& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

}  // namespace

bool conditionSorter::Less(size_t i, size_t j) const {
  return member(conditions[i], "index").AsInt() < member(conditions[j], "index").AsInt();
}

void conditionSorter::Sort() {
  // Insertion sort through Less and Swap: the lists are short, and equal
  // indexes keep the set's order, so a plan is the same every time.
  for (size_t i = 1; i < Len(); ++i) {
    for (size_t j = i; j > 0 && Less(j, j - 1); --j) Swap(j, j - 1);
  }
}

int64_t raiseSeverityToState(const api::OpenValue& v) {
  if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!(d == d)) return 0;  // NaN
    if (d >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
      return std::numeric_limits<int64_t>::max();
    }
    if (d <= static_cast<double>(std::numeric_limits<int64_t>::min())) {
      return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(d);
  }
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s.empty()) return 0;
    size_t start = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (start == s.size()) return 0;
    for (size_t i = start; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return 0;
    }
    errno = 0;
    long long n = std::strtoll(s.c_str(), nullptr, 10);
    if (errno == ERANGE || n > std::numeric_limits<int32_t>::max() ||
        n < std::numeric_limits<int32_t>::min()) {
      return s[0] == '-' ? std::numeric_limits<int32_t>::min()
                         : std::numeric_limits<int32_t>::max();
    }
    return n;
  }
  return 0;
}

quorvaneRuleSetGroup newRuleSetGroup() {
  quorvaneRuleSetGroup g;
  static_cast<api::RuleSetGroup&>(g) = api::NewRuleSetGroup();
  g.ContactGroups.emplace();
  for (int k = 1; k <= kSeverities; ++k) {
    (*g.ContactGroups)[static_cast<uint8_t>(k)] = std::vector<std::string>{};
  }
  g.Tags = std::vector<std::string>{};
  return g;
}

qv::Result<quorvaneRuleSetGroup> loadRuleSetGroup(api::API& client, const std::string& cid) {
  auto fetched = api::FetchRuleSetGroup(client, cid);
  if (!fetched.ok()) return fetched.status();
  logLine("RuleSetGroup: " + describe(*fetched));
  quorvaneRuleSetGroup g;
  static_cast<api::RuleSetGroup&>(g) = std::move(fetched).value();
  return g;
}

qv::Status quorvaneRuleSetGroup::ParseConfig(framework::ResourceData* d) {
  if (auto [v, ok] = d->GetOk("name"); ok) Name = v.AsString();

  std::vector<Value::Map> notify = blockElements(d, "notify");
  if (!notify.empty()) {
    if (!ContactGroups) ContactGroups.emplace();
    for (int k = 1; k <= kSeverities; ++k) {
      auto& list = (*ContactGroups)[static_cast<uint8_t>(k)];
      if (!list) list.emplace();
      for (const std::string& cg : texts(member(notify[0], sevName(k).c_str()), false)) {
        list->push_back(cg);
      }
    }
  }

  std::vector<Value::Map> formulas = blockElements(d, "formula");
  if (!formulas.empty()) {
    Formulas.emplace();
    Formulas->reserve(formulas.size());
    for (const Value::Map& f : formulas) {
      api::RuleSetGroupFormula out;
      out.Expression = member(f, "expression").AsString();
      out.RaiseSeverity =
          static_cast<uint64_t>(std::max<int64_t>(0, member(f, "raise_severity").AsInt()));
      out.Wait = static_cast<uint64_t>(std::max<int64_t>(0, member(f, "wait").AsInt()));
      Formulas->push_back(std::move(out));
    }
  }

  conditionSorter sorter{blockElements(d, "condition")};
  if (sorter.Len() > 0) {
    sorter.Sort();
    RuleSetConditions.emplace();
    RuleSetConditions->reserve(sorter.Len());
    for (const Value::Map& c : sorter.conditions) {
      api::RuleSetGroupCondition out;
      out.MatchingSeverities = texts(member(c, "matching_severities"), false);
      out.RuleSetCID = member(c, "rule_set").AsString();
      RuleSetConditions->push_back(std::move(out));
    }
  }

  if (auto [v, ok] = d->GetOk("tags"); ok) Tags = texts(v, true);

  logLine("RuleSetGroup: " + describe(*this));
  return Validate();
}

qv::Status quorvaneRuleSetGroup::Create(api::API& client) {
  auto created = api::CreateRuleSetGroup(client, this);
  if (!created.ok()) return created.status();
  CID = created->CID;
  return qv::Status::OK();
}

qv::Status quorvaneRuleSetGroup::Update(api::API& client) {
  auto updated = api::UpdateRuleSetGroup(client, this);
  if (!updated.ok()) {
    return updated.status().WrapTemplate(
        qv::Sprintf("Unable to update rule set group %s: {{err}}", CID));
  }
  return qv::Status::OK();
}

qv::Status quorvaneRuleSetGroup::Validate() const {
  logLine("RuleSetGroup: &" + describe(*this));
  return qv::Status::OK();
}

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
  for (int k = 1; k <= kSeverities; ++k) notify[sevName(k)] = textList(false);

  framework::SchemaMap formula;
  formula["expression"] = attr(ValueType::kString, true);
  formula["raise_severity"] = attr(ValueType::kInt, true);
  formula["raise_severity"]->ValidateFn =
      validateFuncs({validateIntMax("raise_severity", 5), validateIntMin("raise_severity", 1)});
  formula["wait"] = attr(ValueType::kInt, true);
  formula["wait"]->ValidateFn = validateFuncs({validateIntMin("wait", 0)});

  framework::SchemaMap condition;
  condition["index"] = attr(ValueType::kInt, true);
  condition["rule_set"] = attr(ValueType::kString, true);
  condition["matching_severities"] = textList(true);
  condition["matching_severities"]->MinItems = 1;

  framework::SchemaMap m;
  m["name"] = attr(ValueType::kString, true);
  m["notify"] = blockSet(convertToHelperSchema(ruleSetGroupNotifyDescriptions(), notify), false);
  m["formula"] = blockSet(convertToHelperSchema(ruleSetGroupFormulaDescriptions(), formula), true);
  m["condition"] =
      blockSet(convertToHelperSchema(ruleSetGroupConditionDescriptions(), condition), true);
  m["tags"] = textList(false);

  auto r = std::make_shared<framework::Resource>();
  r->Schema = convertToHelperSchema(ruleSetGroupDescriptions(), m);
  r->Description =
      "A rule set group: alerts raised when a formula over the alerts of several rule sets "
      "holds, and the contact groups notified.";
  r->Create = ruleSetGroupCreate;
  r->Read = ruleSetGroupRead;
  r->Update = ruleSetGroupUpdate;
  r->Delete = ruleSetGroupDelete;
  r->Exists = ruleSetGroupExists;
  r->Importer = importerPassthroughUnescape();
  return r;
}

qv::Status ruleSetGroupCreate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  quorvaneRuleSetGroup g = newRuleSetGroup();
  if (qv::Status s = g.ParseConfig(d); !s.ok()) {
    return s.WrapTemplate("error parsing rule set group schema during create: {{err}}");
  }
  if (qv::Status s = g.Create(*client); !s.ok()) {
    return s.WrapTemplate("error creating rule set group: {{err}}");
  }
  d->SetId(g.CID);
  return framework::ReadBack(d, meta, ruleSetGroupRead);
}

qv::Status ruleSetGroupRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  QV_ASSIGN_OR_RETURN(quorvaneRuleSetGroup g, loadRuleSetGroup(*client, d->Id()));
  // The conditions as state held them, in index order: a fetched condition
  // that is still the one at its position keeps its configured index, so
  // indexes such as 10 and 20 do not turn into 1 and 2 and show a change at
  // every plan.
  conditionSorter prior{blockElements(d, "condition")};
  prior.Sort();

  d->SetId(g.CID);

  Value::List formulas;
  for (const api::RuleSetGroupFormula& f :
       g.Formulas.value_or(std::vector<api::RuleSetGroupFormula>{})) {
    formulas.push_back(Value(Value::Map{{"expression", expressionToState(f.Expression)},
                                        {"raise_severity", raiseSeverityToState(f.RaiseSeverity)},
                                        {"wait", f.Wait}}));
  }
  (void)d->Set("formula", Value(std::move(formulas)));
  (void)d->Set("name", g.Name);

  // One notify entry holding the five lists; none when nobody is notified, as
  // a configuration without notify has it.
  Value::Map notify;
  bool anyone = false;
  for (int k = 1; k <= kSeverities; ++k) {
    std::vector<std::string> list;
    if (g.ContactGroups) {
      auto it = g.ContactGroups->find(static_cast<uint8_t>(k));
      if (it != g.ContactGroups->end() && it->second) list = *it->second;
    }
    anyone = anyone || !list.empty();
    notify[sevName(k)] = Value(list);
  }
  (void)d->Set("notify",
               anyone ? Value(Value::List{Value(std::move(notify))}) : Value(Value::List{}));

  Value::List conditions;
  const auto fetched = g.RuleSetConditions.value_or(std::vector<api::RuleSetGroupCondition>{});
  for (size_t i = 0; i < fetched.size(); ++i) {
    const auto& c = fetched[i];
    std::vector<std::string> severities = c.MatchingSeverities.value_or(std::vector<std::string>{});
    int64_t index = static_cast<int64_t>(i + 1);
    if (i < prior.Len()) {
      const Value::Map& p = prior.conditions[i];
      if (member(p, "rule_set").AsString() == c.RuleSetCID &&
          texts(member(p, "matching_severities"), false) == severities) {
        index = member(p, "index").AsInt();
      }
    }
    conditions.push_back(Value(Value::Map{
        {"index", index}, {"rule_set", c.RuleSetCID}, {"matching_severities", Value(severities)}}));
  }
  (void)d->Set("condition", Value(std::move(conditions)));
  (void)d->Set("tags", Value(g.Tags.value_or(std::vector<std::string>{})));
  return qv::Status::OK();
}

qv::Status ruleSetGroupUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  quorvaneRuleSetGroup g = newRuleSetGroup();
  QV_RETURN_IF_ERROR(g.ParseConfig(d));
  g.CID = d->Id();
  if (qv::Status s = g.Update(*client); !s.ok()) {
    return s.WrapTemplate(qv::Sprintf("unable to update rule set group %q: {{err}}", d->Id()));
  }
  return framework::ReadBack(d, meta, ruleSetGroupRead);
}

qv::Status ruleSetGroupDelete(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  if (auto r = api::DeleteRuleSetGroupByCID(*client, d->Id()); !r.ok()) {
    return r.status().WrapTemplate(
        qv::Sprintf("unable to delete rule set group %q: {{err}}", d->Id()));
  }
  d->SetId("");
  return qv::Status::OK();
}

qv::Result<bool> ruleSetGroupExists(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  auto g = api::FetchRuleSetGroup(*client, d->Id());
  if (!g.ok()) {
    // Deleted outside Terraform: absent, so the next plan creates it again
    // instead of every refresh failing until the state is edited by hand.
    if (api::IsNotFound(g.status())) return false;
    return g.status();
  }
  return !g->CID.empty();
}

}  // namespace quorvane
