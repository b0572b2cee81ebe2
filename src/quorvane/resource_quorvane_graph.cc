#include "quorvane/resource_quorvane_graph.h"

#include <re2/re2.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/main.h"
#include "base/format.h"
#include "base/wait_notice.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/element.h"
#include "quorvane/lifecycle.h"
#include "quorvane/provider_context.h"
#include "quorvane/schema_builders.h"
#include "quorvane/state_writer.h"
#include "quorvane/tags.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

// What the patterns of the attributes take, in words.
constexpr char kSomeText[] = "a text that is not empty";
constexpr char kOneLine[] = "one line of text, not empty";

// The whole text or nothing: from_chars stops at the first character it cannot use, so p must have
// reached the end. "12" gives 12; "", "1.5", " 12", "+12" and numbers outside int64 give an empty
// optional.
std::optional<int64_t> wholeNumber(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// strtod skips leading blanks by itself, so they are refused before the call; the end pointer then
// catches trailing text, as in "5ms".
std::optional<double> finiteNumber(const std::string& s) {
  if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // isfinite turns away what strtod takes by name, "inf" and "nan", and overflow such as "1e400",
  // which comes back as HUGE_VAL.
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The service keeps the axis values as numbers, logarithmic a whole one: any
// other text would read back as 0 or not at all.
framework::Diagnostics validateAxisNumbers(const Value& v, const std::string&) {
  // Gathers one error for each bad entry, so a map with two bad values reports both at once.
  framework::Diagnostics d;
  if (v.kind() != Value::Kind::kMap) return d;
  for (const auto& [key, value] : v.AsMap()) {
    if (value.kind() != Value::Kind::kString) continue;
    const std::string& t = value.AsString();
    // "1.5" is refused for logarithmic and accepted for max, because parseAxis fills an int64 for
    // the first and a double for the other two.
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
  // Whole numbers are tried first and printed as integers: "007" becomes "7". Text that is not an
  // int64, such as "2.50", goes through the double and becomes "2.5".
  if (auto n = wholeNumber(t)) return qv::Sprintf("%d", *n);
  if (auto f = finiteNumber(t)) return formatAxisFloat(*f);
  return t;  // refused by validation
}

// The settings of a value axis: numbers as texts; the same number in another
// form ("1e3", "1000") is the same setting.
std::shared_ptr<Schema> axisMap() {
  return attr({.Type = ValueType::kMap,
               .Optional = true,
               .Elem = framework::NewSchema(
                   {.Type = ValueType::kString, .Equivalent = sameAsRead(axisNumberAsRead)}),
               .ValidateFn = validateFuncs({validateGraphAxisOptions, validateAxisNumbers})});
}

// The service leaves an alpha of 0 out of the record.
std::string alphaAsRead(const Value& v) {
  // ParseConfig sends "0" when no alpha is configured, and graphToState turns "0" back into null.
  // A configured "0" therefore has to plan like a missing alpha, or it would differ from what is
  // read back.
  if (v.kind() != Value::Kind::kString || v.AsString() == "0") return std::string();
  return v.AsString();
}

// A metric plots a check's metric (check with metric_name), a VORN query or a
// search: one of the three.
const exclusiveGroup& metricSources() {
  // The last argument ties check and metric_name together as one source, so the two do not count
  // as rivals. Built on first use and never destroyed, so the returned reference stays valid until
  // the process ends.
  static const auto* const g = new exclusiveGroup(
      "metric.", {"check", "metric_name", "vorn", "search"}, {{"check", "metric_name"}});
  return *g;
}

// Gives the type in Go's spelling, for the message graphToState returns on a derive value it
// cannot store. Numbers are float64 whether whole or not, and an object is what remains after the
// other tests.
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
  // On overflow from_chars leaves v untouched, so the limit is chosen by the sign in the text:
  // "-99999999999999999999" gives the minimum, the same digits without the sign the maximum.
  if (ec == std::errc::result_out_of_range) {
    return !s.empty() && s[0] == '-' ? std::numeric_limits<int64_t>::min()
                                     : std::numeric_limits<int64_t>::max();
  }
  // Trailing text voids the number instead of keeping its leading digits: "12abc" gives 0, not 12.
  if (ec != std::errc() || p != s.data() + s.size()) return 0;
  return v;
}

// The unsigned counterpart of parseInt64, used for check numbers and stack groups. With no
// negative side there is one limit to fall back on: 18446744073709551616, one past the largest
// value, gives the largest value.
uint64_t parseUint64(const std::string& s) {
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<uint64_t>::max();
  if (ec != std::errc() || p != s.data() + s.size()) return 0;
  return v;
}

// A stack group in the form it reads back: "01" as "1"; "" sends none.
std::string stackAsRead(const Value& v) {
  // The early return for "" is needed because parseUint64 would make it 0 and so plan stack group
  // "0". For other text, using the same parser as ParseConfig keeps the planned text equal to the
  // number sent.
  if (v.kind() != Value::Kind::kString || v.AsString().empty()) return std::string();
  return qv::Sprintf("%d", parseUint64(v.AsString()));
}

// Parses like finiteNumber, but gives 0 where that one refuses and does not test for a finite
// result. parseAxis uses it for max and min, whose texts validateAxisNumbers has already held to
// the stricter form.
double parseFloat64(const std::string& s) {
  if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return 0;
  return v;  // out of range: +-HUGE_VAL, the infinities
}

// The inverse of stateAxis. The schema accepts just "left" and "right", so the error at the end
// means that validGraphAxes and this function no longer agree.
qv::Result<std::string> configAxis(const Value::Map& m) {
  std::string a = text(m, "axis");
  if (a.empty() || a == "left") return std::string("l");
  if (a == "right") return std::string("r");
  return qv::Errorf("PROVIDER BUG: Unsupported axis attribute %q: %q", "axis", a);
}

// An empty axis counts as left, which is also the schema's default, so a record without one
// matches a configuration that leaves axis out. A letter other than l or r fails the read instead
// of being stored as one of the two sides.
qv::Result<std::string> stateAxis(const std::string& a) {
  if (a.empty() || a == "l") return std::string("left");
  if (a == "r") return std::string("right");
  return qv::Errorf("PROVIDER BUG: Unsupported axis type %q", a);
}

// logarithmic is taken also when empty (as 0), max and min only when not.
void parseAxis(const std::map<std::string, std::string>& m, std::optional<int64_t>* log,
               std::optional<double>* max, std::optional<double>* min) {
  // A key missing from the map leaves its target alone, so the record keeps the value it started
  // with.
  if (auto it = m.find("logarithmic"); it != m.end()) *log = parseInt64(it->second);
  if (auto it = m.find("max"); it != m.end() && !it->second.empty()) {
    *max = parseFloat64(it->second);
  }
  if (auto it = m.find("min"); it != m.end() && !it->second.empty()) {
    *min = parseFloat64(it->second);
  }
}

Value::Map axisToState(const std::optional<int64_t>& log, const std::optional<double>& max,
                       const std::optional<double>& min) {
  // Tests whether a setting is present, not its value: a max of 0 is stored as "0", an absent one
  // leaves the key out. axisNumberAsRead plans these texts, so both must format numbers alike.
  Value::Map m;
  if (log) m["logarithmic"] = qv::Sprintf("%d", *log);
  if (max) m["max"] = formatAxisFloat(*max);
  if (min) m["min"] = formatAxisFloat(*min);
  return m;
}

// What a metric element holds, for the rules between its attributes; an
// empty optional is not known yet (the rule waits for apply).
struct metricFacts {
  // check, metricName and function say whether the attribute is given at all; text says whether
  // metric_type is the word "text".
  std::optional<bool> check, metricName, text, function;
};

// The rules between a metric's attributes, of the record at apply and of the
// configuration at plan, with one message each.
qv::Status metricRules(size_t i, const std::string& name, const metricFacts& f) {
  // An empty optional equals neither true nor false, so a rule fires only when both of its facts
  // are known. With check set and metric_name still unknown, the second comparison fails and
  // nothing is reported.
  if (f.check == true && f.metricName == false) {
    return qv::Errorf("Error with %s[%d] name=%q: %s is set, missing attribute %s must also be set",
                      "metric", static_cast<int64_t>(i), name, "check", "metric_name");
  }
  if (f.check == false && f.metricName == true) {
    return qv::Errorf("Error with %s[%d] name=%q: %s is set, missing attribute %s must also be set",
                      "metric", static_cast<int64_t>(i), name, "metric_name", "check");
  }
  // Refuses, for example, metric_type "text" with function "gauge"; a text metric without a
  // function passes.
  if (f.text == true && f.function == true) {
    return qv::Errorf("Error with %s[%d] (name=%q): attribute %q is mutually exclusive when %s=%q",
                      "metric", static_cast<int64_t>(i), name, "function", "metric_type", "text");
  }
  return qv::Status::OK();
}

// aggregate tells whether an aggregate applies, and "none" counts as one. The index and name serve
// the message, so that a user can find the cluster among several.
qv::Status clusterRules(size_t i, const std::string& name, std::optional<bool> aggregate,
                        std::optional<bool> color) {
  if (aggregate == true && color == false) {
    return qv::Errorf(
        "Error with %s[%d] name=%q: %s is a required attribute for graphs with %s set",
        "metric_cluster", static_cast<int64_t>(i), name, "color", "aggregate");
  }
  return qv::Status::OK();
}

// Whether the configured attribute holds a text other than ""; nothing while
// it is unknown.
std::optional<bool> givenText(const Value::Map& m, std::string_view name) {
  auto it = m.find(std::string(name));
  // A missing attribute and a null one are both a known "not given". An unknown value is
  // different: it gives an empty optional, which keeps the rules quiet.
  if (it == m.end() || it->second.IsNull()) return false;
  if (!it->second.IsWhollyKnown()) return std::nullopt;
  return it->second.kind() == Value::Kind::kString && !it->second.AsString().empty();
}

// The rules of Validate, at plan: what would be refused at apply is refused
// with the same message before anything is sent.
framework::Diagnostics validateGraph(const Value::Map& config) {
  // Goes through every metric and cluster and gathers all the errors, where Validate stops at the
  // first one.
  framework::Diagnostics d;
  auto add = [&d](qv::Status s) {
    if (!s.ok()) d.errors.push_back(std::move(s));
  };
  std::vector<Value::Map> metrics = blocks(config, "metric");
  for (size_t i = 0; i < metrics.size(); ++i) {
    const Value::Map& m = metrics[i];
    // Stays empty while metric_type is unknown. The variable hides the text() helper inside this
    // loop, which is why the calls below are qualified with the namespace.
    std::optional<bool> text;
    // has_value is spelt out because the optional holds a bool: a known "not given" must still
    // enter the block and set text to false.
    if (auto t = givenText(m, "metric_type"); t.has_value()) {
      text = *t && quorvane::text(m, "metric_type") == "text";
    }
    add(metricRules(i, quorvane::text(m, "name"),
                    {.check = givenText(m, "check"),
                     .metricName = givenText(m, "metric_name"),
                     .text = text,
                     .function = givenText(m, "function")}));
  }
  std::vector<Value::Map> clusters = blocks(config, "metric_cluster");
  for (size_t i = 0; i < clusters.size(); ++i) {
    const Value::Map& m = clusters[i];
    // Unset, aggregate is "none", which needs a color too.
    std::optional<bool> aggregate = true;
    // Only an unknown aggregate suspends the rule. A cluster with neither aggregate nor color is
    // refused: aggregate stays true and givenText gives false for the color.
    if (auto it = m.find("aggregate"); it != m.end() && !it->second.IsWhollyKnown()) {
      aggregate = std::nullopt;
    }
    add(clusterRules(i, quorvane::text(m, "name"), aggregate, givenText(m, "color")));
  }
  return d;
}

// A check's CID names it by number: any other text would send no check.
framework::Diagnostics validateCheckNumber(const Value& v, const std::string&) {
  framework::Diagnostics d;
  if (v.kind() != Value::Kind::kString) return d;
  const std::string& t = v.AsString();
  constexpr std::string_view kPrefix = "/check/";
  // The schema's pattern allows any text after the prefix, so "/check/12a" gets past it and is
  // caught here. Text without the prefix passes this function, since the pattern next to it in the
  // schema refuses that.
  if (t.rfind(kPrefix, 0) == 0 && !wholeNumber(t.substr(kPrefix.size()))) {
    d.errors.push_back(
        qv::Errorf("Invalid check specified (%q): expected \"/check/\" and the check's number", t));
  }
  return d;
}

// A check's CID in the form it reads back: "/check/007" as "/check/7".
std::string checkAsRead(const Value& v) {
  if (v.kind() != Value::Kind::kString) return std::string();
  const std::string& t = v.AsString();
  constexpr std::string_view kPrefix = "/check/";
  // Text that does not name a check by number is returned as written; sent on to parseUint64,
  // "/check/abc" would be planned as "/check/0".
  if (t.rfind(kPrefix, 0) != 0 || !wholeNumber(t.substr(kPrefix.size()))) return t;
  return qv::Sprintf("%s/%d", "/check", parseUint64(t.substr(kPrefix.size())));
}

// The attributes a metric line and a guide line share, declared alike in both
// blocks, added to the block's own.
framework::SchemaMap withLineAttributes(framework::SchemaMap own) {
  auto matching = [](const char* name, framework::ValidateFunc check) {
    return attr({.Type = ValueType::kString, .Optional = true, .ValidateFn = std::move(check)});
  };
  own.insert({
      {"color", matching("color", validateColor("color"))},
      {"formula", matching("formula", validateRegexp("formula", "^.+$", kOneLine))},
      {"legend_formula",
       matching("legend_formula", validateRegexp("legend_formula", "^.+$", kOneLine))},
      {"name", matching("name", validateRegexp("name", ".+", kSomeText))},
  });
  return own;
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
       "Tags of the graph, each \"category:value\" (a bare word is refused); read back "
       "lower-cased, compared without regard to case"},
  };
  return *t;
}

const attrDescrs& graphMetricDescriptions() {
  // Covers the attributes the metric block declares itself and the four that come from
  // withLineAttributes: color, formula, legend_formula and name.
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
       "drawn on top of each other; read back without leading zeros (\"01\" as \"1\")"},
  };
  return *t;
}

const attrDescrs& graphGuideDescriptions() {
  // Only hidden is declared by the guide block itself; the other four attributes come from
  // withLineAttributes but are described here in terms of a guide line.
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
  // The color that goes with an aggregate is enforced by clusterRules. The schema declares color
  // optional, so the text on aggregate is where a user learns of the rule.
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
  // "none" has to stay in this list, because it is the schema's default for aggregate.
  static const validStringValues* const v =
      new validStringValues{"none", "min", "max", "sum", "mean", "geometric_mean"};
  return *v;
}
const validStringValues& validGraphAxes() {
  // configAxis and stateAxis translate exactly these two words. A third one added here alone would
  // pass validation and then fail in configAxis.
  static const validStringValues* const v = new validStringValues{"left", "right"};
  return *v;
}
const validStringValues& validGraphFunctions() {
  // The chosen word is sent as it stands in the record's Derive field, which holds false when no
  // function is configured.
  static const validStringValues* const v = new validStringValues{"counter", "derive", "gauge"};
  return *v;
}
const validStringValues& validGraphLineStyles() {
  // Must keep "stepped", the default of line_style in resourceGraph.
  static const validStringValues* const v = new validStringValues{"stepped", "interpolated"};
  return *v;
}
const validStringValues& validGraphStyles() {
  // Must keep "line", the default of graph_style in resourceGraph.
  static const validStringValues* const v = new validStringValues{"area", "line"};
  return *v;
}
const validStringValues& validMetricTypes() {
  // "text" has a rule of its own: metricRules refuses it together with a function.
  static const validStringValues* const v =
      new validStringValues{"vorn", "composite", "histogram", "numeric", "auto", "text"};
  return *v;
}

std::string formatAxisFloat(double v) {
  // Fixed notation of a finite double needs at most some 330 characters here: 5e-324 is "0.", 323
  // zeros and a 5. The buffer leaves room beyond that.
  char buf[512];
  // Without a precision, to_chars writes the fewest digits that read back as the same double, and
  // fixed keeps exponents out: 1e21 comes out as a 1 and 21 zeros.
  auto [p, ec] = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed);
  if (ec != std::errc()) return qv::Sprintf("%f", v);
  return std::string(buf, p);
}

std::mutex& lockGraph(const std::string& cid) {
  // mu guards only the map and is released on return; the caller then locks the mutex it was
  // given. Entries are never erased and each mutex sits behind a unique_ptr, so the reference
  // stays valid while other threads add graphs.
  static auto* const mu = new std::mutex;
  static auto* const locks = new std::map<std::string, std::unique_ptr<std::mutex>>;
  // "123" and "/graph/123" name the same graph and must reach the same mutex, or two writers of
  // one graph would not exclude each other.
  std::string key = cid.rfind("/graph/", 0) == 0 ? cid : "/graph/" + cid;
  std::lock_guard<std::mutex> lock(*mu);
  // operator[] creates an empty slot for a graph seen for the first time; the next line gives it
  // its mutex. Both steps need mu held, or two threads could each create one.
  auto& slot = (*locks)[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// Starts from the API library's own new record. ParseConfig leaves many fields alone when the
// configuration has no value for them, so what api::NewGraph put there is what gets sent.
quorvaneGraph newGraph() { return wrapRecord<quorvaneGraph>(api::NewGraph()); }

qv::Result<quorvaneGraph> loadGraph(api::API& client, const std::string& cid) {
  return wrapFetched<quorvaneGraph>(api::FetchGraph(client, cid));
}

qv::Status quorvaneGraph::ParseConfig(framework::ResourceData* d) {
  // Present but empty, so the record has a datapoint list even without a metric block. Clusters
  // and guides are absent instead when none are configured.
  Datapoints = std::vector<api::GraphDatapoint>{};
  MetricClusters.reset();
  Guides.reset();

  parseAxis(textMap(d, "left"), &LogLeftY, &MaxLeftY, &MinLeftY);
  parseAxis(textMap(d, "right"), &LogRightY, &MaxRightY, &MinRightY);
  if (auto v = optionalText(d, "description")) Description = *v;
  if (auto v = optionalText(d, "line_style")) LineStyle = *v;
  if (auto v = optionalText(d, "name")) Title = *v;
  if (auto v = optionalText(d, "notes")) Notes = *v;

  static const RE2 checkRe("^(/check/(.+))$");
  for (const Value::Map& m : blocks(d, "metric")) {
    api::GraphDatapoint dp;
    // The configuration says active where the record says hidden, so the flag is inverted here and
    // for clusters, and back again in graphToState. Guides have a hidden attribute of their own
    // and are copied straight.
    dp.Hidden = !flag(m, "active");
    std::string alpha = text(m, "alpha");
    dp.Alpha = alpha.empty() ? std::string("0") : alpha;
    // An unsupported axis ends the whole parse at this point with the record partly filled, so a
    // record whose ParseConfig failed must not be sent.
    QV_ASSIGN_OR_RETURN(dp.Axis, configAxis(m));
    // The pattern has two groups and so needs two targets: for "/check/42" whole takes the full
    // text and id takes "42", the only one used. For a metric plotted from a search or a query
    // nothing matches and CheckID is left alone.
    if (std::string whole, id; RE2::PartialMatch(text(m, "check"), checkRe, &whole, &id)) {
      dp.CheckID = parseUint64(id);
    }
    dp.Color = text(m, "color");
    dp.DataFormula = optionalText(m, "formula");
    // Derive holds either a string or a boolean, and false stands for no function. Validate tells
    // the cases apart by type alone, so an empty string stored here would count as a function.
    if (auto f = optionalText(m, "function")) {
      dp.Derive = *f;
    } else {
      dp.Derive = false;
    }
    dp.LegendFormula = optionalText(m, "legend_formula");
    dp.MetricName = text(m, "metric_name");
    dp.VORN = optionalText(m, "vorn");
    dp.Search = optionalText(m, "search");
    dp.MetricType = text(m, "metric_type");
    dp.Name = text(m, "name");
    // Assigned only when there is a text, because 0 is a group like any other: "0" sends group 0,
    // while no stack leaves the field empty.
    if (auto s = optionalText(m, "stack")) dp.Stack = parseUint64(*s);
    Datapoints->push_back(std::move(dp));
  }

  // The list is set only when a block exists, and it is moved into the record after all its
  // clusters are parsed, so an axis error leaves MetricClusters unset.
  if (std::vector<Value::Map> elems = blocks(d, "metric_cluster"); !elems.empty()) {
    std::vector<api::GraphMetricCluster> clusters;
    for (const Value::Map& m : elems) {
      api::GraphMetricCluster mc;
      mc.Hidden = !flag(m, "active");
      mc.AggregateFunc = text(m, "aggregate");
      QV_ASSIGN_OR_RETURN(mc.Axis, configAxis(m));
      mc.Color = optionalText(m, "color");
      mc.MetricCluster = text(m, "query");
      mc.Name = text(m, "name");
      clusters.push_back(std::move(mc));
    }
    MetricClusters = std::move(clusters);
  }

  if (auto v = optionalText(d, "graph_style")) Style = *v;
  if (auto [v, ok] = d->GetOk("tags"); ok) Tags = derefStringList(flattenSet(v));

  if (std::vector<Value::Map> elems = blocks(d, "guide"); !elems.empty()) {
    std::vector<api::GraphGuide> guides;
    for (const Value::Map& m : elems) {
      guides.push_back(api::GraphGuide{.Color = text(m, "color"),
                                       .DataFormula = optionalText(m, "formula"),
                                       .Hidden = flag(m, "hidden"),
                                       .LegendFormula = optionalText(m, "legend_formula"),
                                       .Name = text(m, "name")});
    }
    Guides = std::move(guides);
  }
  // Repeats the plan's rules now that the values are known: a metric whose metric_name was unknown
  // at plan may be refused only here.
  return Validate();
}

qv::Status quorvaneGraph::Validate() const {
  const auto& dps = Datapoints.value_or(std::vector<api::GraphDatapoint>{});
  for (size_t i = 0; i < dps.size(); ++i) {
    const api::GraphDatapoint& dp = dps[i];
    // No fact is empty here, unlike at plan. A check counts as given when its number is not 0 and
    // a function when Derive is not a boolean, in line with how ParseConfig fills them. The first
    // broken rule ends the check.
    QV_RETURN_IF_ERROR(metricRules(i, dp.Name,
                                   {.check = dp.CheckID != 0,
                                    .metricName = !dp.MetricName.empty(),
                                    .text = dp.MetricType == "text",
                                    .function = !dp.Derive.is_boolean()}));
  }
  const auto& mcs = MetricClusters.value_or(std::vector<api::GraphMetricCluster>{});
  for (size_t i = 0; i < mcs.size(); ++i) {
    const api::GraphMetricCluster& mc = mcs[i];
    // A color that is present but empty counts as missing, as it does in givenText at plan.
    QV_RETURN_IF_ERROR(clusterRules(i, mc.Name, !mc.AggregateFunc.empty(),
                                    mc.Color.has_value() && !mc.Color->empty()));
  }
  return qv::Status::OK();
}

qv::Status quorvaneGraph::Create(api::API& client) {
  // Takes no graph lock: locks are keyed by CID, and before the post there is no existing graph
  // for another writer to change.
  return createRecord(this, client, api::CreateGraph);
}

qv::Status quorvaneGraph::Update(api::API& client) {
  // The record is rebuilt from the configuration, which holds no overlay
  // sets, composites or access keys; sending it bare would delete those at
  // the service. Keep what the service holds, under the graph's lock so an
  // overlay-set change in this process is not lost in between. Without that
  // record nothing may be written: a bare one would succeed and silently drop
  // them.
  qv::AnnouncedLock lock(lockGraph(CID));
  auto current = api::FetchGraph(client, CID);
  if (!current.ok()) return current.status();
  OverlaySets = current->OverlaySets;
  Composites = current->Composites;
  AccessKeys = current->AccessKeys;
  return updateRecord(*this, client, api::UpdateGraph, "Unable to update graph %s: {{err}}");
}

qv::Status graphToState(framework::ResourceData* d, const api::Graph& g) {
  // The three lists are built in full before the first Set below, so an unsupported axis or derive
  // value fails the read with no attribute written.
  Value::List metrics;
  for (const api::GraphDatapoint& dp : g.Datapoints.value_or(std::vector<api::GraphDatapoint>{})) {
    Value::Map m;
    m["active"] = !dp.Hidden;
    // Stores null for an absent alpha and for "0" alike, to agree with alphaAsRead.
    m["alpha"] = dp.Alpha && *dp.Alpha != "0" ? Value(*dp.Alpha) : Value();
    QV_ASSIGN_OR_RETURN(std::string axis, stateAxis(dp.Axis));
    m["axis"] = axis;
    if (dp.VORN && !dp.VORN->empty()) m["vorn"] = *dp.VORN;
    if (dp.Search && !dp.Search->empty()) m["search"] = *dp.Search;
    // Rebuilds the CID from the number, 42 giving "/check/42", the form checkAsRead plans. 0 means
    // the metric has no check, and storing "/check/0" would show one that was never configured.
    if (dp.CheckID != 0) m["check"] = qv::Sprintf("%s/%d", "/check", dp.CheckID);
    if (dp.Color) m["color"] = *dp.Color;
    if (dp.DataFormula) m["formula"] = *dp.DataFormula;
    // The way back from ParseConfig: a string becomes the function, a boolean leaves the attribute
    // out, and any other type, null included, fails the read with its type named.
    if (dp.Derive.is_string()) {
      m["function"] = dp.Derive.get<std::string>();
    } else if (!dp.Derive.is_boolean()) {
      return qv::Errorf("PROVIDER BUG: Unsupported type for derive: %s", openTypeName(dp.Derive));
    }
    if (dp.LegendFormula) m["legend_formula"] = *dp.LegendFormula;
    if (!dp.MetricName.empty()) m["metric_name"] = dp.MetricName;
    if (!dp.MetricType.empty()) m["metric_type"] = dp.MetricType;
    if (!dp.Name.empty()) m["name"] = dp.Name;
    // Presence decides, not the value: group 0 is stored as "0".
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

  Value::List guides;
  for (const api::GraphGuide& gd : g.Guides.value_or(std::vector<api::GraphGuide>{})) {
    Value::Map m;
    // Copied without inversion, since the guide block's own attribute is hidden, not active.
    m["hidden"] = gd.Hidden;
    m["color"] = gd.Color;
    if (gd.DataFormula) m["formula"] = *gd.DataFormula;
    if (gd.LegendFormula) m["legend_formula"] = *gd.LegendFormula;
    if (!gd.Name.empty()) m["name"] = gd.Name;
    guides.push_back(Value(std::move(m)));
  }

  // The Set calls are not checked one by one; their outcome is taken once from state.status() at
  // the end, so that call has to stay after the last Set.
  stateWriter state(d, "Unable to store graph %q attribute: {{err}}");
  // Trimmed, as the service reads it back.
  state.Set("description", suppressWhitespace(Value(g.Description)));
  state.Set("left", Value(axisToState(g.LogLeftY, g.MaxLeftY, g.MinLeftY)));
  state.Set("line_style", indirect(g.LineStyle));
  state.Set("name", g.Title);
  state.Set("notes", indirect(g.Notes));
  state.Set("right", Value(axisToState(g.LogRightY, g.MaxRightY, g.MinRightY)));
  state.Set("metric", Value(std::move(metrics)));
  state.Set("metric_cluster", Value(std::move(clusters)));
  state.Set("graph_style", indirect(g.Style));
  // A record without tags is stored with an empty set of tags, not skipped, so tags removed at the
  // service also leave the state.
  state.Set("tags", Value(tagsToState(apiToTags(g.Tags.value_or(std::vector<std::string>{})))));
  state.Set("guide", Value(std::move(guides)));
  return state.status();
}

std::shared_ptr<framework::Resource> resourceGraph() {
  const exclusiveGroup& sources = metricSources();
  framework::SchemaMap metric = convertToHelperSchema(
      graphMetricDescriptions(),
      withLineAttributes({
          {"active", attr({.Type = ValueType::kBool, .Optional = true, .Default = true})},
          {"alpha",
           attr({.Type = ValueType::kString,
                 .Optional = true,
                 .ValidateFn = validateRegexp("alpha", R"(^(0(\.[0-9]+)?|1(\.0+)?|\.[0-9]+)$)",
                                              "an opacity, a number from 0 to 1 (\"0.5\")"),
                 .Equivalent = sameAsRead(alphaAsRead)})},
          {"axis", attr({.Type = ValueType::kString,
                         .Optional = true,
                         .Default = "left",
                         .ValidateFn = validateStringIn("axis", validGraphAxes())})},
          {"vorn", attr({.Type = ValueType::kString,
                         .Optional = true,
                         .ConflictsWith = sources.conflictsOf("vorn"),
                         .ValidateFn = validateRegexp("vorn", ".+", kSomeText)})},
          {"search", attr({.Type = ValueType::kString,
                           .Optional = true,
                           .ConflictsWith = sources.conflictsOf("search"),
                           .ValidateFn = validateRegexp("search", ".+", kSomeText)})},
          {"check",
           attr({.Type = ValueType::kString,
                 .Optional = true,
                 .ConflictsWith = sources.conflictsOf("check"),
                 .ValidateFn = validateFuncs({validateRegexp("check", "^(/check/(.+))$",
                                                             "a check CID, \"/check/<number>\""),
                                              validateCheckNumber}),
                 .Equivalent = sameAsRead(checkAsRead)})},
          {"function", attr({.Type = ValueType::kString,
                             .Optional = true,
                             .Computed = true,
                             .ValidateFn = validateStringIn("function", validGraphFunctions())})},
          {"metric_type",
           attr({.Type = ValueType::kString,
                 .Required = true,
                 .ValidateFn = validateStringIn("metric_type", validMetricTypes())})},
          // Not in the group's lists: it goes with check, and check's list names it.
          {"metric_name", attr({.Type = ValueType::kString,
                                .Optional = true,
                                .ValidateFn = validateRegexp("metric_name", ".+", kSomeText)})},
          {"stack", attr({.Type = ValueType::kString,
                          .Optional = true,
                          .ValidateFn = validateRegexp("stack", "^[\\d]*$",
                                                       "a whole number, digits only (\"1\")"),
                          .Equivalent = sameAsRead(stackAsRead)})},
      }));
  framework::SchemaMap cluster = convertToHelperSchema(
      graphMetricClusterDescriptions(),
      {
          {"active", attr({.Type = ValueType::kBool, .Optional = true, .Default = true})},
          {"aggregate",
           attr({.Type = ValueType::kString,
                 .Optional = true,
                 .Default = "none",
                 .ValidateFn = validateStringIn("aggregate", validGraphAggregates())})},
          {"axis", attr({.Type = ValueType::kString,
                         .Optional = true,
                         .Default = "left",
                         .ValidateFn = validateStringIn("axis", validGraphAxes())})},
          {"color", attr({.Type = ValueType::kString,
                          .Optional = true,
                          .ValidateFn = validateColor("color")})},
          {"query",
           attr({.Type = ValueType::kString,
                 .Optional = true,
                 .ValidateFn = validateRegexp("query", "^(/metric_cluster/(.+))$",
                                              "a metric cluster CID, \"/metric_cluster/<id>\"")})},
          {"name", attr({.Type = ValueType::kString,
                         .Required = true,
                         .ValidateFn = validateRegexp("name", ".+", kSomeText)})},
      });
  framework::SchemaMap guide = convertToHelperSchema(
      graphGuideDescriptions(),
      withLineAttributes({
          {"hidden", attr({.Type = ValueType::kBool, .Optional = true, .Default = false})},
      }));
  return std::make_shared<framework::Resource>(framework::Resource{
      .Schema = convertToHelperSchema(
          graphDescriptions(),
          {
              {"name", attr({.Type = ValueType::kString,
                             .Required = true,
                             .ValidateFn = validateRegexp("name", ".+", kSomeText)})},
              {"description",
               attr({.Type = ValueType::kString, .Optional = true, .Equivalent = sameTrimmed})},
              {"notes", attr({.Type = ValueType::kString, .Optional = true})},
              {"left", axisMap()},
              {"right", axisMap()},
              {"line_style",
               attr({.Type = ValueType::kString,
                     .Optional = true,
                     .Default = "stepped",
                     .ValidateFn = validateStringIn("line_style", validGraphLineStyles())})},
              {"graph_style",
               attr({.Type = ValueType::kString,
                     .Optional = true,
                     .Default = "line",
                     .ValidateFn = validateStringIn("graph_style", validGraphStyles())})},
              {"metric", listBlock({.Optional = true, .MinItems = 1}, metric)},
              {"metric_cluster", listBlock({.Optional = true, .MinItems = 1}, cluster)},
              {"guide", listBlock({.Optional = true}, guide)},
              {"tags", tagMakeCaseBlindSchema()},
          }),
      .Create = graphCreate,
      .Read = graphRead,
      .Update = graphUpdate,
      .Delete = graphDelete,
      .Exists = graphExists,
      .Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough()),
      .ValidateConfigFn = validateGraph,
      .Description =
          "A graph: the metrics and metric clusters it plots, its guide lines, axes and styles.",
  });
}

qv::Status graphCreate(framework::ResourceData* d, const framework::Meta& meta) {
  // graphRead is handed over as the read step, so state is written by the same path as in a
  // refresh and not straight from the configuration.
  return createObject(d, meta, newGraph(), "graph", graphRead);
}

qv::Status graphRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  QV_ASSIGN_OR_RETURN(quorvaneGraph g, loadGraph(*client, d->Id()));
  // Reached only after a successful fetch, so a failed one leaves the id as it was. An id given in
  // another form at import is replaced by the CID the service reports.
  d->SetId(g.CID);
  return graphToState(d, g);
}

qv::Status graphUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  // Starts from a new record, not from the stored state, so whatever the configuration cannot
  // express is missing until quorvaneGraph::Update copies it over from the service.
  return updateObject(d, meta, newGraph(), "graph", graphRead);
}

qv::Status graphDelete(framework::ResourceData* d, const framework::Meta& meta) {
  // In turn with the overlay-set writes, which fetch the graph and write it whole.
  return deleteObject(
      d, meta,
      [](api::API& client, const std::string& cid) {
        qv::AnnouncedLock lock(lockGraph(cid));
        return api::DeleteGraphByCID(client, cid);
      },
      "graph");
}

qv::Result<bool> graphExists(framework::ResourceData* d, const framework::Meta& meta) {
  // Passes the plain API fetch instead of loadGraph, since the question is only whether the graph
  // is there and no quorvaneGraph is needed.
  return objectExists(d, meta, api::FetchGraph);
}

}  // namespace quorvane
