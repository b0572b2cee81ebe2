#include "quorvane/resource_quorvane_graph.h"

#include <re2/re2.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "api/main.h"
#include "base/format.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/provider_context.h"
#include "quorvane/tags.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

std::shared_ptr<Schema> attr(ValueType type, bool required) {
  auto s = std::make_shared<Schema>();
  s->Type = type;
  s->Required = required;
  s->Optional = !required;
  return s;
}

std::shared_ptr<Schema> pattern(const char* name, const char* re) {
  auto s = attr(ValueType::kString, false);
  s->ValidateFn = validateRegexp(name, re);
  return s;
}

std::shared_ptr<Schema> oneOf(const char* name, const validStringValues& values, const char* def) {
  auto s = attr(ValueType::kString, false);
  s->ValidateFn = validateStringIn(name, values);
  if (def != nullptr) s->Default = Value(def);
  return s;
}

std::shared_ptr<Schema> flag(bool def) {
  auto s = attr(ValueType::kBool, false);
  s->Default = Value(def);
  return s;
}

std::shared_ptr<Schema> blockList(framework::SchemaMap elem, int minItems) {
  auto s = attr(ValueType::kList, false);
  auto r = std::make_shared<framework::Resource>();
  r->Schema = std::move(elem);
  s->Elem = r;
  s->MinItems = minItems;
  return s;
}

std::optional<int64_t> wholeNumber(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> finiteNumber(const std::string& s) {
  if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The service keeps the axis values as numbers, logarithmic a whole one: any
// other text would read back as 0 or not at all.
framework::Diagnostics validateAxisNumbers(const Value& v, const std::string&) {
  framework::Diagnostics d;
  if (v.kind() != Value::Kind::kMap) return d;
  for (const auto& [key, value] : v.AsMap()) {
    if (value.kind() != Value::Kind::kString) continue;
    const std::string& t = value.AsString();
    if (key == "logarithmic" && !wholeNumber(t)) {
      d.errors.push_back(
          qv::Errorf("Invalid axis option %s specified (%q): must be a whole number", key, t));
    } else if (key != "logarithmic" && !finiteNumber(t)) {
      d.errors.push_back(
          qv::Errorf("Invalid axis option %s specified (%q): must be a number", key, t));
    }
  }
  return d;
}

// An axis value in the form it reads back: "1e3" as "1000", "0.10" as "0.1".
std::string axisNumberAsRead(const Value& v) {
  if (v.kind() != Value::Kind::kString) return std::string();
  const std::string& t = v.AsString();
  if (auto n = wholeNumber(t)) return qv::Sprintf("%d", *n);
  if (auto f = finiteNumber(t)) return formatAxisFloat(*f);
  return t;  // refused by validation
}

std::shared_ptr<Schema> axisMap() {
  auto s = attr(ValueType::kMap, false);
  s->Elem = framework::NewSchema({.Type = ValueType::kString, .StateFn = axisNumberAsRead});
  s->ValidateFn = validateFuncs({validateGraphAxisOptions, validateAxisNumbers});
  return s;
}

// The service leaves an alpha of 0 out of the record.
std::string alphaAsRead(const Value& v) {
  if (v.kind() != Value::Kind::kString || v.AsString() == "0") return std::string();
  return v.AsString();
}

std::vector<std::string> metricConflicts(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) out.push_back("metric." + n);
  return out;
}

// Go-style type names for the "unsupported type" messages.
std::string typeName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return "<nil>";
    case Value::Kind::kBool:
      return "bool";
    case Value::Kind::kInt:
      return "int";
    case Value::Kind::kFloat:
      return "float64";
    case Value::Kind::kString:
      return "string";
    case Value::Kind::kList:
      return "[]interface {}";
    case Value::Kind::kMap:
      return "map[string]interface {}";
    case Value::Kind::kSet:
      return "*schema.Set";
    default:
      return "interface {}";
  }
}

std::string openTypeName(const api::OpenValue& v) {
  if (v.is_null()) return "<nil>";
  if (v.is_boolean()) return "bool";
  if (v.is_string()) return "string";
  if (v.is_number()) return "float64";
  if (v.is_array()) return "[]interface {}";
  return "map[string]interface {}";
}

// Unparsable text gives 0, a value out of range the nearest limit.
int64_t parseInt64(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range) {
    return !s.empty() && s[0] == '-' ? std::numeric_limits<int64_t>::min()
                                     : std::numeric_limits<int64_t>::max();
  }
  if (ec != std::errc() || p != s.data() + s.size()) return 0;
  return v;
}

uint64_t parseUint64(const std::string& s) {
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<uint64_t>::max();
  if (ec != std::errc() || p != s.data() + s.size()) return 0;
  return v;
}

double parseFloat64(const std::string& s) {
  if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return 0;
  return v;  // out of range: +-HUGE_VAL, the infinities
}

// An element's value under name, and whether the element holds the key.
std::pair<Value, bool> given(const Value::Map& m, const char* name) {
  auto it = m.find(name);
  if (it == m.end()) return {Value(), false};
  return {it->second, true};
}

std::string text(const Value::Map& m, const char* name) {
  auto [v, ok] = given(m, name);
  return ok && v.kind() == Value::Kind::kString ? v.AsString() : std::string();
}

std::optional<std::string> nonEmpty(const Value::Map& m, const char* name) {
  std::string t = text(m, name);
  if (t.empty()) return std::nullopt;
  return t;
}

std::vector<Value::Map> elements(const Value& v) {
  std::vector<Value::Map> out;
  if (v.kind() != Value::Kind::kList) return out;
  for (const Value& e : v.AsList()) {
    if (e.kind() == Value::Kind::kMap) out.push_back(e.AsMap());
  }
  return out;
}

qv::Result<std::string> configAxis(const Value::Map& m) {
  std::string a = text(m, "axis");
  if (a.empty() || a == "left") return std::string("l");
  if (a == "right") return std::string("r");
  return qv::Errorf("PROVIDER BUG: Unsupported axis attribute %q: %q", "axis", a);
}

qv::Result<std::string> stateAxis(const std::string& a) {
  if (a.empty() || a == "l") return std::string("left");
  if (a == "r") return std::string("right");
  return qv::Errorf("PROVIDER BUG: Unsupported axis type %q", a);
}

// The value of a cluster's text attribute; a value of another kind is a
// provider bug.
qv::Result<std::string> clusterText(const Value& v, const char* name) {
  if (v.kind() == Value::Kind::kString) return v.AsString();
  if (v.kind() == Value::Kind::kNull) return std::string();
  return qv::Errorf("PROVIDER BUG: unsupported type for %q: %s", name, typeName(v));
}

void parseAxis(const Value& v, std::optional<int64_t>* log, std::optional<double>* max,
               std::optional<double>* min) {
  if (v.kind() != Value::Kind::kMap) return;
  const Value::Map m = v.AsMap();
  if (auto [l, ok] = given(m, "logarithmic"); ok) {
    *log = parseInt64(l.kind() == Value::Kind::kString ? l.AsString() : "");
  }
  if (std::string t = text(m, "max"); !t.empty()) *max = parseFloat64(t);
  if (std::string t = text(m, "min"); !t.empty()) *min = parseFloat64(t);
}

Value::Map axisToState(const std::optional<int64_t>& log, const std::optional<double>& max,
                       const std::optional<double>& min) {
  Value::Map m;
  if (log) m["logarithmic"] = qv::Sprintf("%d", *log);
  if (max) m["max"] = formatAxisFloat(*max);
  if (min) m["min"] = formatAxisFloat(*min);
  return m;
}

}  // namespace

const attrDescrs& graphDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"description", "A description of the graph; read back trimmed"},
      {"graph_style", "How the graph is drawn: \"line\" or \"area\""},
      {"guide", "A guide line drawn across the graph, such as a threshold"},
      {"left",
       "Settings of the left value axis: the keys \"logarithmic\" (a whole number), "
       "\"max\" and \"min\" (numbers), read back in their shortest form; no other keys"},
      {"line_style",
       "How the line should change between point. A string containing either 'stepped', "
       "'interpolated' or null."},
      {"metric", "A metric the graph plots"},
      {"metric_cluster", "A metric cluster the graph plots"},
      {"name", "The title of the graph"},
      {"notes", "Notes about the graph"},
      {"right",
       "Settings of the right value axis: the keys \"logarithmic\" (a whole number), "
       "\"max\" and \"min\" (numbers), read back in their shortest form; no other keys"},
      {"tags",
       "Tags of the graph, each \"category:value\" or a bare word; compared without regard to "
       "case"},
  };
  return *t;
}

const attrDescrs& graphMetricDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"active", "Whether the metric is shown; false hides it"},
      {"alpha",
       "The opacity of the metric's line or area, a number as text; \"0\" is the same as none"},
      {"axis", "The value axis the metric is plotted against: \"left\" or \"right\""},
      {"vorn",
       "A VORN query whose result the graph plots, instead of a check's metric; conflicts with "
       "check, metric_name and search"},
      {"search",
       "A metric search whose results the graph plots, instead of a check's metric; conflicts "
       "with check, metric_name and vorn"},
      {"check",
       "The CID of the check whose metric is plotted (\"/check/<number>\"); needs metric_name"},
      {"color", "The colour of the metric: \"#\" and six hexadecimal digits"},
      {"formula", "A formula applied to the metric's values before they are plotted"},
      {"function",
       "How the values are shown: \"gauge\" (as they are), \"derive\" or \"counter\" (as rates); "
       "not allowed with metric_type \"text\""},
      {"legend_formula", "A formula applied to the values shown in the legend"},
      {"metric_name", "The name of the check's metric to plot; needs check"},
      {"metric_type",
       "The metric's type: \"numeric\", \"histogram\", \"text\", \"composite\", \"vorn\" or "
       "\"auto\""},
      {"name", "The metric's name in the graph's legend"},
      {"stack",
       "The stack group (a whole number) the metric is stacked in; metrics of one group are "
       "drawn on top of each other"},
  };
  return *t;
}

const attrDescrs& graphGuideDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"color", "The colour of the guide line: \"#\" and six hexadecimal digits"},
      {"formula", "The formula that gives the guide line's value"},
      {"hidden", "Whether the guide line is hidden"},
      {"legend_formula", "A formula applied to the value shown in the legend"},
      {"name", "The guide line's name in the graph's legend"},
  };
  return *t;
}

const attrDescrs& graphMetricClusterDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"active", "Whether the metric cluster is shown; false hides it"},
      {"aggregate",
       "How the cluster's metrics are combined: \"none\", \"min\", \"max\", \"sum\", \"mean\" or "
       "\"geometric_mean\"; every value, \"none\" too, needs a color"},
      {"axis", "The value axis the cluster is plotted against: \"left\" or \"right\""},
      {"color", "The colour of the cluster: \"#\" and six hexadecimal digits"},
      {"query", "The CID of the metric cluster to plot (\"/metric_cluster/<number>\")"},
      {"name", "The cluster's name in the graph's legend"},
  };
  return *t;
}

const validStringValues& validGraphAggregates() {
  static const validStringValues* const v =
      new validStringValues{"none", "min", "max", "sum", "mean", "geometric_mean"};
  return *v;
}
const validStringValues& validGraphAxes() {
  static const validStringValues* const v = new validStringValues{"left", "right"};
  return *v;
}
const validStringValues& validGraphFunctions() {
  static const validStringValues* const v = new validStringValues{"counter", "derive", "gauge"};
  return *v;
}
const validStringValues& validGraphLineStyles() {
  static const validStringValues* const v = new validStringValues{"stepped", "interpolated"};
  return *v;
}
const validStringValues& validGraphStyles() {
  static const validStringValues* const v = new validStringValues{"area", "line"};
  return *v;
}
const validStringValues& validMetricTypes() {
  static const validStringValues* const v =
      new validStringValues{"vorn", "composite", "histogram", "numeric", "auto", "text"};
  return *v;
}

std::string formatAxisFloat(double v) {
  char buf[512];
  auto [p, ec] = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed);
  if (ec != std::errc()) return qv::Sprintf("%f", v);
  return std::string(buf, p);
}

std::mutex& lockGraph(const std::string& cid) {
  static auto* const mu = new std::mutex;
  static auto* const locks = new std::map<std::string, std::unique_ptr<std::mutex>>;
  std::string key = cid.rfind("/graph/", 0) == 0 ? cid : "/graph/" + cid;
  std::lock_guard<std::mutex> lock(*mu);
  auto& slot = (*locks)[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

quorvaneGraph newGraph() {
  quorvaneGraph g;
  static_cast<api::Graph&>(g) = api::NewGraph();
  return g;
}

qv::Result<quorvaneGraph> loadGraph(api::API& client, const std::string& cid) {
  auto fetched = api::FetchGraph(client, cid);
  if (!fetched.ok()) return fetched.status();
  quorvaneGraph g;
  static_cast<api::Graph&>(g) = std::move(fetched).value();
  return g;
}

qv::Status quorvaneGraph::ParseConfig(framework::ResourceData* d) {
  Datapoints = std::vector<api::GraphDatapoint>{};
  MetricClusters.reset();
  Guides.reset();

  if (auto [v, ok] = d->GetOk("left"); ok) parseAxis(v, &LogLeftY, &MaxLeftY, &MinLeftY);
  if (auto [v, ok] = d->GetOk("right"); ok) parseAxis(v, &LogRightY, &MaxRightY, &MinRightY);
  if (auto [v, ok] = d->GetOk("description"); ok && v.kind() == Value::Kind::kString) {
    Description = v.AsString();
  }
  if (auto [v, ok] = d->GetOk("line_style"); ok) {
    if (v.kind() != Value::Kind::kString) {
      return qv::Errorf("PROVIDER BUG: unsupported type for %q: %s", "line_style", typeName(v));
    }
    LineStyle = v.AsString();
  }
  if (auto [v, ok] = d->GetOk("name"); ok && v.kind() == Value::Kind::kString) Title = v.AsString();
  if (auto [v, ok] = d->GetOk("notes"); ok && v.kind() == Value::Kind::kString)
    Notes = v.AsString();

  if (auto [v, ok] = d->GetOk("metric"); ok) {
    static const RE2 checkRe("^(/check/(.+))$");
    for (const Value::Map& m : elements(v)) {
      api::GraphDatapoint dp;
      if (auto [a, has] = given(m, "active"); has)
        dp.Hidden = !(a.kind() == Value::Kind::kBool && a.AsBool());
      std::string alpha = text(m, "alpha");
      dp.Alpha = alpha.empty() ? std::string("0") : alpha;
      QV_ASSIGN_OR_RETURN(dp.Axis, configAxis(m));
      if (auto [c, has] = given(m, "check"); has) {
        std::string whole, id;
        if (RE2::PartialMatch(text(m, "check"), checkRe, &whole, &id)) dp.CheckID = parseUint64(id);
      }
      dp.Color = text(m, "color");
      dp.DataFormula = nonEmpty(m, "formula");
      if (auto f = nonEmpty(m, "function")) {
        dp.Derive = *f;
      } else {
        dp.Derive = false;
      }
      dp.LegendFormula = nonEmpty(m, "legend_formula");
      dp.MetricName = text(m, "metric_name");
      dp.VORN = nonEmpty(m, "vorn");
      dp.Search = nonEmpty(m, "search");
      dp.MetricType = text(m, "metric_type");
      dp.Name = text(m, "name");
      if (auto s = nonEmpty(m, "stack")) dp.Stack = parseUint64(*s);
      Datapoints->push_back(std::move(dp));
    }
  }

  if (auto [v, ok] = d->GetOk("metric_cluster"); ok) {
    std::vector<api::GraphMetricCluster> clusters;
    for (const Value::Map& m : elements(v)) {
      api::GraphMetricCluster mc;
      if (auto [a, has] = given(m, "active"); has)
        mc.Hidden = !(a.kind() == Value::Kind::kBool && a.AsBool());
      mc.AggregateFunc = text(m, "aggregate");
      QV_ASSIGN_OR_RETURN(mc.Axis, configAxis(m));
      mc.Color = nonEmpty(m, "color");
      // The block declares no formula, legend formula or stack; these are
      // taken only from an element that holds them.
      if (auto [f, has] = given(m, "formula"); has) {
        QV_ASSIGN_OR_RETURN(mc.DataFormula, clusterText(f, "formula"));
      }
      if (auto [f, has] = given(m, "legend_formula"); has) {
        QV_ASSIGN_OR_RETURN(mc.LegendFormula, clusterText(f, "legend_formula"));
      }
      mc.MetricCluster = text(m, "query");
      mc.Name = text(m, "name");
      if (auto [s, has] = given(m, "stack"); has) {
        QV_ASSIGN_OR_RETURN(std::string st, clusterText(s, "stack"));
        if (!st.empty()) mc.Stack = parseUint64(st);
      }
      clusters.push_back(std::move(mc));
    }
    MetricClusters = std::move(clusters);
  }

  if (auto [v, ok] = d->GetOk("graph_style"); ok) {
    if (v.kind() != Value::Kind::kString) {
      return qv::Errorf("PROVIDER BUG: unsupported type for %q: %s", "graph_style", typeName(v));
    }
    Style = v.AsString();
  }
  if (auto [v, ok] = d->GetOk("tags"); ok) Tags = derefStringList(flattenSet(v));

  if (auto [v, ok] = d->GetOk("guide"); ok) {
    std::vector<api::GraphGuide> guides;
    for (const Value::Map& m : elements(v)) {
      api::GraphGuide g;
      if (auto [h, has] = given(m, "hidden"); has)
        g.Hidden = h.kind() == Value::Kind::kBool && h.AsBool();
      g.Color = text(m, "color");
      g.DataFormula = nonEmpty(m, "formula");
      g.LegendFormula = nonEmpty(m, "legend_formula");
      g.Name = text(m, "name");
      guides.push_back(std::move(g));
    }
    Guides = std::move(guides);
  }
  return Validate();
}

qv::Status quorvaneGraph::Validate() const {
  const auto& dps = Datapoints.value_or(std::vector<api::GraphDatapoint>{});
  for (size_t i = 0; i < dps.size(); ++i) {
    const api::GraphDatapoint& dp = dps[i];
    if (dp.CheckID != 0 && dp.MetricName.empty()) {
      return qv::Errorf(
          "Error with %s[%d] name=%q: %s is set, missing attribute %s must also be set", "metric",
          static_cast<int64_t>(i), dp.Name, "check", "metric_name");
    }
    if (dp.CheckID == 0 && !dp.MetricName.empty()) {
      return qv::Errorf(
          "Error with %s[%d] name=%q: %s is set, missing attribute %s must also be set", "metric",
          static_cast<int64_t>(i), dp.Name, "metric_name", "check");
    }
    if (dp.MetricType == "text" && !dp.Derive.is_boolean()) {
      return qv::Errorf(
          "Error with %s[%d] (name=%q): attribute %q is mutually exclusive when %s=%q", "metric",
          static_cast<int64_t>(i), dp.Name, "function", "metric_type", "text");
    }
  }
  const auto& mcs = MetricClusters.value_or(std::vector<api::GraphMetricCluster>{});
  for (size_t i = 0; i < mcs.size(); ++i) {
    const api::GraphMetricCluster& mc = mcs[i];
    if (!mc.AggregateFunc.empty() && (!mc.Color || mc.Color->empty())) {
      return qv::Errorf(
          "Error with %s[%d] name=%q: %s is a required attribute for graphs with %s set",
          "metric_cluster", static_cast<int64_t>(i), mc.Name, "color", "aggregate");
    }
  }
  return qv::Status::OK();
}

qv::Status quorvaneGraph::Create(api::API& client) {
  auto created = api::CreateGraph(client, this);
  if (!created.ok()) return created.status();
  CID = created->CID;
  return qv::Status::OK();
}

qv::Status quorvaneGraph::Update(api::API& client) {
  auto updated = api::UpdateGraph(client, this);
  if (!updated.ok()) {
    return updated.status().WrapTemplate(qv::Sprintf("Unable to update graph %s: {{err}}", CID));
  }
  return qv::Status::OK();
}

qv::Status graphToState(framework::ResourceData* d, const api::Graph& g) {
  Value::List metrics;
  for (const api::GraphDatapoint& dp : g.Datapoints.value_or(std::vector<api::GraphDatapoint>{})) {
    Value::Map m;
    m["active"] = !dp.Hidden;
    m["alpha"] = dp.Alpha && *dp.Alpha != "0" ? Value(*dp.Alpha) : Value();
    QV_ASSIGN_OR_RETURN(std::string axis, stateAxis(dp.Axis));
    m["axis"] = axis;
    if (dp.VORN && !dp.VORN->empty()) m["vorn"] = *dp.VORN;
    if (dp.Search && !dp.Search->empty()) m["search"] = *dp.Search;
    if (dp.CheckID != 0) m["check"] = qv::Sprintf("%s/%d", "/check", dp.CheckID);
    if (dp.Color) m["color"] = *dp.Color;
    if (dp.DataFormula) m["formula"] = *dp.DataFormula;
    if (dp.Derive.is_string()) {
      m["function"] = dp.Derive.get<std::string>();
    } else if (!dp.Derive.is_boolean()) {
      return qv::Errorf("PROVIDER BUG: Unsupported type for derive: %s", openTypeName(dp.Derive));
    }
    if (dp.LegendFormula) m["legend_formula"] = *dp.LegendFormula;
    if (!dp.MetricName.empty()) m["metric_name"] = dp.MetricName;
    if (!dp.MetricType.empty()) m["metric_type"] = dp.MetricType;
    if (!dp.Name.empty()) m["name"] = dp.Name;
    if (dp.Stack) m["stack"] = qv::Sprintf("%d", *dp.Stack);
    metrics.push_back(Value(std::move(m)));
  }

  Value::List clusters;
  for (const api::GraphMetricCluster& mc :
       g.MetricClusters.value_or(std::vector<api::GraphMetricCluster>{})) {
    Value::Map m;
    m["active"] = !mc.Hidden;
    if (!mc.AggregateFunc.empty()) m["aggregate"] = mc.AggregateFunc;
    QV_ASSIGN_OR_RETURN(std::string axis, stateAxis(mc.Axis));
    m["axis"] = axis;
    if (mc.Color) m["color"] = *mc.Color;
    // The block has no formula, legend_formula or stack attribute: writing
    // them would make every read of a graph with a cluster fail.
    if (!mc.MetricCluster.empty()) m["query"] = mc.MetricCluster;
    if (!mc.Name.empty()) m["name"] = mc.Name;
    clusters.push_back(Value(std::move(m)));
  }

  auto stored = [](qv::Status s, const char* name) {
    return s.WrapTemplate(qv::Sprintf("Unable to store graph %q attribute: {{err}}", name));
  };
  // Trimmed as the state function plans it, so configured surrounding blanks
  // show no change after apply.
  (void)d->Set("description", suppressWhitespace(Value(g.Description)));
  if (qv::Status s = d->Set("left", Value(axisToState(g.LogLeftY, g.MaxLeftY, g.MinLeftY)));
      !s.ok()) {
    return stored(s, "left");
  }
  (void)d->Set("line_style", indirect(g.LineStyle));
  (void)d->Set("name", g.Title);
  (void)d->Set("notes", indirect(g.Notes));
  if (qv::Status s = d->Set("right", Value(axisToState(g.LogRightY, g.MaxRightY, g.MinRightY)));
      !s.ok()) {
    return stored(s, "right");
  }
  if (qv::Status s = d->Set("metric", Value(metrics)); !s.ok()) return stored(s, "metric");
  if (qv::Status s = d->Set("metric_cluster", Value(clusters)); !s.ok()) {
    return stored(s, "metric_cluster");
  }
  (void)d->Set("graph_style", indirect(g.Style));
  framework::Set tags = tagsToState(apiToTags(g.Tags.value_or(std::vector<std::string>{})));
  if (qv::Status s = d->Set("tags", Value(tags)); !s.ok()) return stored(s, "tags");
  Value::List guides;
  for (const api::GraphGuide& gd : g.Guides.value_or(std::vector<api::GraphGuide>{})) {
    Value::Map m;
    m["hidden"] = gd.Hidden;
    m["color"] = gd.Color;
    if (gd.DataFormula) m["formula"] = *gd.DataFormula;
    if (gd.LegendFormula) m["legend_formula"] = *gd.LegendFormula;
    if (!gd.Name.empty()) m["name"] = gd.Name;
    guides.push_back(Value(std::move(m)));
  }
  (void)d->Set("guide", Value(guides));
  return qv::Status::OK();
}

std::shared_ptr<framework::Resource> resourceGraph() {
  framework::SchemaMap metric;
  metric["active"] = flag(true);
  metric["alpha"] = attr(ValueType::kString, false);
  metric["alpha"]->StateFn = alphaAsRead;
  metric["axis"] = oneOf("axis", validGraphAxes(), "left");
  metric["vorn"] = pattern("vorn", ".+");
  metric["vorn"]->ConflictsWith = metricConflicts({"check", "metric_name", "search"});
  metric["search"] = pattern("search", ".+");
  metric["search"]->ConflictsWith = metricConflicts({"check", "metric_name", "vorn"});
  metric["check"] = pattern("check", "^(/check/(.+))$");
  metric["check"]->ConflictsWith = metricConflicts({"vorn", "search"});
  metric["color"] = pattern("color", "^#[0-9a-fA-F]{6}$");
  metric["formula"] = pattern("formula", "^.+$");
  metric["legend_formula"] = pattern("legend_formula", "^.+$");
  metric["function"] = oneOf("function", validGraphFunctions(), nullptr);
  metric["function"]->Computed = true;
  metric["metric_type"] = oneOf("metric_type", validMetricTypes(), nullptr);
  metric["metric_type"]->Required = true;
  metric["metric_type"]->Optional = false;
  metric["name"] = pattern("name", ".+");
  metric["metric_name"] = pattern("metric_name", ".+");
  metric["stack"] = pattern("stack", "^[\\d]*$");

  framework::SchemaMap cluster;
  cluster["active"] = flag(true);
  cluster["aggregate"] = oneOf("aggregate", validGraphAggregates(), "none");
  cluster["axis"] = oneOf("axis", validGraphAxes(), "left");
  cluster["color"] = pattern("color", "^#[0-9a-fA-F]{6}$");
  cluster["query"] = pattern("query", "^(/metric_cluster/(.+))$");
  cluster["name"] = pattern("name", ".+");
  cluster["name"]->Required = true;
  cluster["name"]->Optional = false;

  framework::SchemaMap guide;
  guide["hidden"] = flag(false);
  guide["color"] = pattern("color", "^#[0-9a-fA-F]{6}$");
  guide["formula"] = pattern("formula", "^.+$");
  guide["legend_formula"] = pattern("legend_formula", "^.+$");
  guide["name"] = pattern("name", ".+");

  framework::SchemaMap m;
  m["name"] = pattern("name", ".+");
  m["name"]->Required = true;
  m["name"]->Optional = false;
  m["description"] = attr(ValueType::kString, false);
  m["description"]->StateFn = suppressWhitespace;
  m["notes"] = attr(ValueType::kString, false);
  m["left"] = axisMap();
  m["right"] = axisMap();
  m["line_style"] = oneOf("line_style", validGraphLineStyles(), "stepped");
  m["graph_style"] = oneOf("graph_style", validGraphStyles(), "line");
  m["metric"] = blockList(convertToHelperSchema(graphMetricDescriptions(), metric), 1);
  m["metric_cluster"] =
      blockList(convertToHelperSchema(graphMetricClusterDescriptions(), cluster), 1);
  m["guide"] = blockList(convertToHelperSchema(graphGuideDescriptions(), guide), 0);
  m["tags"] = tagMakeConfigSchema();
  m["tags"]->SetFn = hashTagCaseBlind;

  auto r = std::make_shared<framework::Resource>();
  r->Schema = convertToHelperSchema(graphDescriptions(), m);
  r->Description =
      "A graph: the metrics and metric clusters it plots, its guide lines, axes and styles.";
  r->Create = graphCreate;
  r->Read = graphRead;
  r->Update = graphUpdate;
  r->Delete = graphDelete;
  r->Exists = graphExists;
  r->Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough());
  return r;
}

qv::Status graphCreate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  quorvaneGraph g = newGraph();
  if (qv::Status s = g.ParseConfig(d); !s.ok()) {
    return s.WrapTemplate("error parsing graph schema during create: {{err}}");
  }
  if (qv::Status s = g.Create(*client); !s.ok()) {
    return s.WrapTemplate("error creating graph: {{err}}");
  }
  d->SetId(g.CID);
  return framework::ReadBack(d, meta, graphRead);
}

qv::Status graphRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  QV_ASSIGN_OR_RETURN(quorvaneGraph g, loadGraph(*client, d->Id()));
  d->SetId(g.CID);
  return graphToState(d, g);
}

qv::Status graphUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  quorvaneGraph g = newGraph();
  QV_RETURN_IF_ERROR(g.ParseConfig(d));
  g.CID = d->Id();
  {
    // The record is rebuilt from the configuration, which holds no overlay
    // sets, composites or access keys; sending it bare would delete those at
    // the service. Keep what the service holds, under the graph's lock so an
    // overlay-set change in this process is not lost in between.
    // Without that record nothing may be written: a bare one would succeed
    // and silently drop them.
    auto wrap = [&](const qv::Status& s) {
      return s.WrapTemplate(qv::Sprintf("unable to update graph %q: {{err}}", d->Id()));
    };
    std::lock_guard<std::mutex> lock(lockGraph(g.CID));
    auto current = api::FetchGraph(*client, g.CID);
    if (!current.ok()) return wrap(current.status());
    g.OverlaySets = current->OverlaySets;
    g.Composites = current->Composites;
    g.AccessKeys = current->AccessKeys;
    if (qv::Status s = g.Update(*client); !s.ok()) return wrap(s);
  }
  return framework::ReadBack(d, meta, graphRead);
}

qv::Status graphDelete(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  {
    // In turn with the overlay-set writes, which fetch the graph and write it whole.
    std::lock_guard<std::mutex> lock(lockGraph(d->Id()));
    if (auto r = api::DeleteGraphByCID(*client, d->Id()); !r.ok()) {
      return r.status().WrapTemplate(qv::Sprintf("unable to delete graph %q: {{err}}", d->Id()));
    }
  }
  d->SetId("");
  return qv::Status::OK();
}

qv::Result<bool> graphExists(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  auto g = api::FetchGraph(*client, d->Id());
  if (!g.ok()) {
    // Deleted outside Terraform: absent, so the next plan creates it again.
    if (api::IsNotFound(g.status())) return false;
    return g.status();
  }
  return !g->CID.empty();
}

}  // namespace quorvane
