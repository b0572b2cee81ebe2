/*
 * Translates a dashboard between Terraform attributes and the service's API record, and supplies
 * the resource's schema, validation and handlers. On the way out, ParseConfig turns the planned
 * attributes into the record that Create or Update sends; on the way back, dashboardRead fetches
 * the record by the resource's id and rewrites the state from it. Create and update both finish
 * with that read, so the id has to be set before it runs. The plain widget settings are driven by
 * shared tables of keys and member pointers, which parsing, state writing and the schema all walk.
 * A separate ordered table decides how settings are written into the text that hashWidgets hashes.
 */
#include "quorvane/resource_quorvane_dashboard.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "api/main.h"
#include "base/format.h"
#include "framework/set.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/provider_context.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;
using Settings = api::DashboardWidgetSettings;

namespace {

// Chooses the writer appendSettings uses for a key: kText goes to appendText, kFlag to appendFlag
// and kNumber to appendNumber. Keys that appendSettings matches by name never reach this choice,
// so their rule has no effect.
enum class Rule { kText, kFlag, kNumber };

// Ties a schema key to the record member that stores it. The member pointer lets one loop read or
// write any such setting, as in s.*f.field, without a branch per key.
struct TextField {
  const char* key;
  std::string Settings::*field;
};
struct BoolField {
  const char* key;
  bool Settings::*field;
};
struct UintField {
  const char* key;
  uint64_t Settings::*field;
};

// A row added here is at once parsed by parseSettings, written by settingsToState and declared as
// an optional string by resourceDashboard. Its description and its place in the hash order live in
// their own tables and have to be added there as well.
const std::vector<TextField>& textFields() {
  static const std::vector<TextField> t = {
      {"account_id", &Settings::AccountID},
      {"acknowledged", &Settings::Acknowledged},
      {"algorithm", &Settings::Algorithm},
      {"body_format", &Settings::BodyFormat},
      {"vorn", &Settings::Vorn},
      {"chart_type", &Settings::ChartType},
      {"check_uuid", &Settings::CheckUUID},
      {"cleared", &Settings::Cleared},
      {"cluster_name", &Settings::ClusterName},
      {"content_type", &Settings::ContentType},
      {"date_window", &Settings::DateWindow},
      {"dependents", &Settings::Dependents},
      {"display", &Settings::Display},
      {"display_markup", &Settings::DisplayMarkup},
      {"format", &Settings::Format},
      {"formula", &Settings::Formula},
      {"good_color", &Settings::GoodColor},
      {"graph_uuid", &Settings::GraphUUID},
      {"key_loc", &Settings::KeyLoc},
      {"label", &Settings::Label},
      {"layout", &Settings::Layout},
      {"layout_style", &Settings::LayoutStyle},
      {"link_url", &Settings::LinkUrl},
      {"maintenance", &Settings::Maintenance},
      {"markup", &Settings::Markup},
      {"metric_display_name", &Settings::MetricDisplayName},
      {"metric_name", &Settings::MetricName},
      {"metric_type", &Settings::MetricType},
      {"min_age", &Settings::MinAge},
      {"overlay_set_id", &Settings::OverlaySetID},
      {"resource_limit", &Settings::ResourceLimit},
      {"resource_usage", &Settings::ResourceUsage},
      {"search", &Settings::Search},
      {"severity", &Settings::Severity},
      {"size", &Settings::Size},
      {"text_align", &Settings::TextAlign},
      {"time_window", &Settings::TimeWindow},
      {"title", &Settings::Title},
      {"title_format", &Settings::TitleFormat},
      {"trend", &Settings::Trend},
      {"type", &Settings::Type},
      {"value_type", &Settings::ValueType},
  };
  return t;
}

// Same scheme as textFields, for settings that are declared with a default of false and read as
// false when absent.
const std::vector<BoolField>& boolFields() {
  static const std::vector<BoolField> t = {
      {"autoformat", &Settings::Autoformat},  {"disable_autoformat", &Settings::DisableAutoformat},
      {"hide_xaxis", &Settings::HideXAxis},   {"hide_yaxis", &Settings::HideYAxis},
      {"key_inline", &Settings::KeyInline},   {"key_wrap", &Settings::KeyWrap},
      {"real_time", &Settings::Realtime},     {"show_flags", &Settings::ShowFlags},
      {"use_default", &Settings::UseDefault},
  };
  return t;
}

// Unsigned in the record but a signed 64-bit integer in state, so parseSettings and
// settingsToState cast in opposite directions. The schema default is 0.
const std::vector<UintField>& uintFields() {
  static const std::vector<UintField> t = {
      {"cluster_id", &Settings::ClusterID},
      {"key_size", &Settings::KeySize},
      {"limit", &Settings::Limit},
      {"period", &Settings::Period},
  };
  return t;
}

// The settings keys in hash order; the lists, the optional values and the
// float are handled by name.
const std::vector<std::pair<const char*, Rule>>& settingsHashOrder() {
  // The order of the rows is part of the hash: the values are joined without keys or separators,
  // so moving a row changes the text of an unchanged widget. The rows from date_window on start a
  // second alphabetical run; sorting them into the first would alter the hashes too.
  static const std::vector<std::pair<const char*, Rule>> t = {
      {"account_id", Rule::kText},     {"acknowledged", Rule::kText},
      {"algorithm", Rule::kText},      {"autoformat", Rule::kFlag},
      {"bad_rules", Rule::kText},      {"body_format", Rule::kText},
      {"vorn", Rule::kText},           {"chart_type", Rule::kText},
      {"check_uuid", Rule::kText},     {"cleared", Rule::kText},
      {"cluster_id", Rule::kNumber},   {"cluster_name", Rule::kText},
      {"content_type", Rule::kText},   {"datapoints", Rule::kText},
      {"dependents", Rule::kText},     {"disable_autoformat", Rule::kFlag},
      {"display", Rule::kText},        {"display_markup", Rule::kText},
      {"format", Rule::kText},         {"formula", Rule::kText},
      {"good_color", Rule::kText},     {"layout", Rule::kText},
      {"layout_style", Rule::kText},   {"limit", Rule::kNumber},
      {"link_url", Rule::kText},       {"maintenance", Rule::kText},
      {"markup", Rule::kText},         {"metric_display_name", Rule::kText},
      {"metric_name", Rule::kText},    {"metric_type", Rule::kText},
      {"min_age", Rule::kText},        {"overlay_set_id", Rule::kText},
      {"range_high", Rule::kNumber},   {"range_low", Rule::kNumber},
      {"resource_limit", Rule::kText}, {"resource_usage", Rule::kText},
      {"search", Rule::kText},         {"severity", Rule::kText},
      {"show_value", Rule::kFlag},     {"size", Rule::kText},
      {"text_align", Rule::kText},     {"threshold", Rule::kNumber},
      {"thresholds", Rule::kText},     {"time_window", Rule::kText},
      {"title", Rule::kText},          {"title_format", Rule::kText},
      {"trend", Rule::kText},          {"type", Rule::kText},
      {"use_default", Rule::kFlag},    {"value_type", Rule::kText},
      {"date_window", Rule::kText},    {"graph_uuid", Rule::kText},
      {"hide_xaxis", Rule::kFlag},     {"hide_yaxis", Rule::kFlag},
      {"key_inline", Rule::kFlag},     {"key_loc", Rule::kText},
      {"key_size", Rule::kNumber},     {"key_wrap", Rule::kFlag},
      {"label", Rule::kText},          {"period", Rule::kNumber},
      {"real_time", Rule::kFlag},      {"show_flags", Rule::kFlag},
  };
  return t;
}

// Required and Optional are set as opposites, so a caller that wants an attribute that is neither,
// such as uuid, has to change the result afterwards. Leaving out def stores a null Value, which
// stands for no default.
std::shared_ptr<Schema> attr(ValueType type, bool required, Value def = Value()) {
  auto s = std::make_shared<Schema>();
  s->Type = type;
  s->Required = required;
  s->Optional = !required;
  s->Default = std::move(def);
  return s;
}

// Nests a group of attributes by wrapping the map in a Resource and making it the element type.
// The type given decides whether the blocks form a set or a list, and limits such as MinItems are
// put on the returned schema by the caller.
std::shared_ptr<Schema> block(ValueType type, bool required, framework::SchemaMap m) {
  auto s = attr(type, required);
  auto r = std::make_shared<framework::Resource>();
  r->Schema = std::move(m);
  s->Elem = r;
  return s;
}

// The element schema is what makes the list hold strings; attr alone sets just the outer type.
std::shared_ptr<Schema> stringList(bool required) {
  auto s = attr(ValueType::kList, required);
  s->Elem = framework::NewSchema({.Type = ValueType::kString});
  return s;
}

// Lets callers loop over a set or a list in the same way. Null and every other kind give an empty
// vector, so an absent block means no passes through the loop and needs no check of its own.
std::vector<Value> items(const Value& v) {
  if (v.kind() == Value::Kind::kSet) return v.AsSet().List();
  if (v.kind() == Value::Kind::kList) return v.AsList();
  return {};
}

// A missing key yields a reference to one shared null Value, so the result can be tested by kind
// without a lookup check first. Otherwise the reference points into m and is valid only while that
// map and its entry live.
const Value& field(const Value::Map& m, const char* key) {
  static const Value null;
  auto it = m.find(key);
  return it == m.end() ? null : it->second;
}

// Absent, null and wrongly typed values all become the empty string, so the caller cannot tell
// them from a configured "".
std::string text(const Value::Map& m, const char* key) {
  const Value& v = field(m, key);
  return v.kind() == Value::Kind::kString ? v.AsString() : std::string();
}

// Tests the kind before calling AsBool; whatever is not a true boolean, an absent key included,
// counts as false.
bool flag(const Value::Map& m, const char* key) {
  const Value& v = field(m, key);
  return v.kind() == Value::Kind::kBool && v.AsBool();
}

// Accepts both numeric kinds, since a whole number may arrive as either; anything else, null
// included, gives 0.
int64_t integer(const Value& v) {
  return v.kind() == Value::Kind::kInt || v.kind() == Value::Kind::kFloat ? v.AsInt() : 0;
}
int64_t integer(const Value::Map& m, const char* key) { return integer(field(m, key)); }

// A non-string element becomes "" instead of being dropped, so every element keeps its position.
// That matters for thresholds, where colors and values are parallel lists.
std::vector<std::string> texts(const Value& v) {
  std::vector<std::string> out;
  for (const Value& e : items(v))
    out.push_back(e.kind() == Value::Kind::kString ? e.AsString() : "");
  return out;
}

// Unlike texts, this drops elements of the wrong kind, so the result can be shorter than the
// input. The maps are copies: changing one does not change the Value it came from.
std::vector<Value::Map> maps(const Value& v) {
  std::vector<Value::Map> out;
  for (const Value& e : items(v)) {
    if (e.kind() == Value::Kind::kMap) out.push_back(e.AsMap());
  }
  return out;
}

// Overwrites every setting it handles, whether or not the key is present, so nothing from an
// earlier call survives. When a widget has several settings blocks, calling this for each in turn
// therefore leaves the values of the last one.
void parseSettings(const Value::Map& m, const std::string& widgetType, Settings& s) {
  for (const TextField& f : textFields()) s.*f.field = text(m, f.key);
  for (const BoolField& f : boolFields()) s.*f.field = flag(m, f.key);
  for (const UintField& f : uintFields()) s.*f.field = static_cast<uint64_t>(integer(m, f.key));
  // The list is assigned even when it is empty, so after parsing the record holds an empty list of
  // rules and not an absent one. The datapoints below follow the same pattern.
  std::vector<api::StateWidgetBadRulesSettings> rules;
  for (const Value::Map& r : maps(field(m, "bad_rules"))) {
    rules.push_back(
        {.Value = text(r, "value"), .Criterion = text(r, "criterion"), .Color = text(r, "color")});
  }
  s.BadRules = std::move(rules);
  std::vector<api::ChartTextWidgetDatapoint> points;
  for (const Value::Map& p : maps(field(m, "datapoints"))) {
    api::ChartTextWidgetDatapoint dp;
    dp.Label = text(p, "label");
    dp.MetricType = text(p, "_metric_type");
    dp.CheckID = static_cast<uint64_t>(integer(p, "_check_id"));
    dp.Metric = text(p, "metric");
    points.push_back(std::move(dp));
  }
  s.Datapoints = std::move(points);
  // The range is held only for a gauge. A gauge without range_high holds 0, while a widget of type
  // "graph" holds no value at all, and settingsToState then leaves the key out.
  // validateWidgetSettings reports a nonzero range on other types, because it would be dropped
  // here.
  if (widgetType == "gauge") {
    s.RangeHigh = integer(m, "range_high");
    s.RangeLow = integer(m, "range_low");
  } else {
    s.RangeHigh.reset();
    s.RangeLow.reset();
  }
  // Same rule for show_value, which is held only for the type "state", where an absent key counts
  // as false.
  if (widgetType == "state") {
    s.ShowValue = flag(m, "show_value");
  } else {
    s.ShowValue.reset();
  }
  // The record has 32 bits for the threshold, so the configured double is narrowed here: 0.1 is
  // kept as about 0.100000001490116. heldThresholds and withBlockDefaults exist to undo this on
  // the way back.
  const Value& th = field(m, "threshold");
  s.Threshold = th.kind() == Value::Kind::kFloat || th.kind() == Value::Kind::kInt
                    ? static_cast<float>(th.AsFloat())
                    : 0.0f;
  // Cleared first so that no block means no value. The record has room for one entry while the
  // attribute is a set, so with several blocks the last one in the list wins.
  s.Thresholds.reset();
  for (const Value::Map& t : maps(field(m, "thresholds"))) {
    api::ForecastGaugeWidgetThresholds rec;
    rec.Colors = texts(field(t, "colors"));
    rec.Values = texts(field(t, "values"));
    rec.Flip = flag(t, "flip");
    s.Thresholds = std::move(rec);
  }
}

// The reverse of parseSettings, driven by the same tables. Optional values that the record does
// not hold get no key at all; withBlockDefaults adds those keys before the map is stored in state.
Value::Map settingsToState(const Settings& s) {
  Value::Map m;
  for (const TextField& f : textFields()) m[f.key] = Value(s.*f.field);
  for (const BoolField& f : boolFields()) m[f.key] = Value(s.*f.field);
  for (const UintField& f : uintFields()) m[f.key] = Value(static_cast<int64_t>(s.*f.field));
  Value::List rules;
  // An absent list and an empty one both end up as an empty list in state, so the key is always
  // present.
  for (const auto& r : s.BadRules.value_or(std::vector<api::StateWidgetBadRulesSettings>{})) {
    rules.push_back(Value(Value::Map{
        {"value", Value(r.Value)}, {"criterion", Value(r.Criterion)}, {"color", Value(r.Color)}}));
  }
  m["bad_rules"] = Value(std::move(rules));
  Value::List points;
  for (const auto& p : s.Datapoints.value_or(std::vector<api::ChartTextWidgetDatapoint>{})) {
    points.push_back(Value(Value::Map{{"label", Value(p.Label)},
                                      {"_metric_type", Value(p.MetricType)},
                                      {"metric", Value(p.Metric)},
                                      {"_check_id", Value(static_cast<int64_t>(p.CheckID))}}));
  }
  m["datapoints"] = Value(std::move(points));
  // Tests whether a value is held, not whether it is nonzero: a gauge with a range that starts at
  // 0 still writes range_low as 0.
  if (s.RangeHigh) m["range_high"] = Value(*s.RangeHigh);
  if (s.RangeLow) m["range_low"] = Value(*s.RangeLow);
  if (s.ShowValue) m["show_value"] = Value(*s.ShowValue);
  // Widening keeps the error of the 32-bit form, so a configured 0.1 is 0.100000001490116 at this
  // point. withBlockDefaults turns it back before it reaches state.
  m["threshold"] = Value(static_cast<double>(s.Threshold));
  if (s.Thresholds) {
    // Wrapped in a list of one because the attribute is a block, although the record holds a
    // single value. Colors and values that are absent are written as empty lists.
    m["thresholds"] = Value(Value::List{Value(
        Value::Map{{"colors", Value(s.Thresholds->Colors.value_or(std::vector<std::string>{}))},
                   {"values", Value(s.Thresholds->Values.value_or(std::vector<std::string>{}))},
                   {"flip", Value(s.Thresholds->Flip)}})});
  }
  return m;
}

// Null and "" both add nothing, so an unset text and an empty one give the same hash. Trimming
// does the same for values that differ only in surrounding white space.
void appendText(std::string& out, const Value& v) {
  if (v.kind() != Value::Kind::kString || v.AsString().empty()) return;
  out += trimUnicodeSpace(v.AsString());
}

// An explicit false adds "false" while null adds nothing, so, unlike with texts, an unset flag and
// a false one give different text.
void appendFlag(std::string& out, const Value& v) {
  if (v.kind() == Value::Kind::kBool) out += v.AsBool() ? "true" : "false";
}

// Writes a sign and the magnitude in hexadecimal: 255 becomes "ff" and -16 becomes "-10". Zero
// adds "0", whereas a null value adds nothing.
void appendNumber(std::string& out, const Value& v) {
  if (v.kind() != Value::Kind::kInt && v.kind() != Value::Kind::kFloat) return;
  int64_t n = v.AsInt();
  if (n < 0) {
    out += '-';
    // Subtracting in unsigned arithmetic gives the magnitude of every negative number. Writing -n
    // instead would overflow for the smallest int64, whose magnitude, 8000000000000000 in
    // hexadecimal, has no positive signed form.
    out += qv::Sprintf("%x", static_cast<uint64_t>(0) - static_cast<uint64_t>(n));
  } else {
    out += qv::Sprintf("%x", static_cast<uint64_t>(n));
  }
}

// Goes through a float first, so the configured double and the 32-bit value read back give the
// same text: 0.1 and 0.100000001490116 both become "0.100000". The largest float has 39 digits
// before the point, so a sign, the point and six decimals still fit in the buffer.
void appendDecimals(std::string& out, const Value& v) {
  if (v.kind() != Value::Kind::kInt && v.kind() != Value::Kind::kFloat) return;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(static_cast<float>(v.AsFloat())));
  out += buf;
}

// Follows the table and not the map's own order. A key missing from m comes back as null and adds
// nothing, whatever its rule is.
void appendSettings(std::string& out, const Value::Map& m) {
  for (const auto& [key, rule] : settingsHashOrder()) {
    const Value& v = field(m, key);
    std::string_view k = key;
    // The names are tested before the rule because the table tags these keys with rules that do
    // not suit them: the three blocks are marked kText, which would add nothing for a list, and
    // threshold is marked kNumber, which would write it as a hexadecimal integer instead of
    // decimals.
    if (k == "bad_rules") {
      for (const Value::Map& r : maps(v)) {
        appendText(out, field(r, "value"));
        appendText(out, field(r, "criterion"));
        appendText(out, field(r, "color"));
      }
    } else if (k == "datapoints") {
      for (const Value::Map& p : maps(v)) {
        // This order differs from the one in the schema and in settingsToState. It is fixed by the
        // hash, so it should not be brought into line with them.
        appendText(out, field(p, "_metric_type"));
        appendNumber(out, field(p, "_check_id"));
        appendText(out, field(p, "label"));
        appendText(out, field(p, "metric"));
      }
    } else if (k == "thresholds") {
      for (const Value::Map& t : maps(v)) {
        for (const Value& c : items(field(t, "colors"))) appendText(out, c);
        for (const Value& c : items(field(t, "values"))) appendText(out, c);
        appendFlag(out, field(t, "flip"));
      }
    } else if (k == "threshold") {
      appendDecimals(out, v);
    } else if (rule == Rule::kText) {
      appendText(out, v);
    } else if (rule == Rule::kFlag) {
      appendFlag(out, v);
    } else {
      appendNumber(out, v);
    }
  }
}

// A 32-bit threshold as the double of its shortest decimal form, so that a
// configured 0.1 reads back as 0.1 and not as 0.100000001490116.
double shortestDouble(float f) {
  char buf[64];
  // One byte is kept back because to_chars writes no terminator and strtod needs one.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 1, f);
  // If the conversion fails, the plain widening is used; it is the same number, just without the
  // shorter decimal form.
  if (ec != std::errc()) return static_cast<double>(f);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

// The thresholds the working state holds by widget identifier: the 64-bit
// values planned from the configuration (or read before).
std::map<std::string, double> heldThresholds(const Value& widgets) {
  // Widgets without a numeric threshold get no entry, which withBlockDefaults treats as nothing
  // held. During an import there are no earlier widgets, so the map is empty.
  std::map<std::string, double> out;
  for (const Value::Map& w : maps(widgets)) {
    for (const Value::Map& s : maps(field(w, "settings"))) {
      const Value& t = field(s, "threshold");
      if (t.kind() == Value::Kind::kFloat || t.kind() == Value::Kind::kInt)
        out[text(w, "widget_id")] = t.AsFloat();
    }
  }
  return out;
}

// Fills the keys that the record leaves out (optional values not held) with
// what the framework supplies for an unset attribute, so that a widget read
// back matches the configured one and plans show no change. A threshold the
// service's 32-bit record holds as the same number as the held one reads back
// as that held value, so planned, applied and read values agree.
Value withBlockDefaults(const Value& widget, const std::map<std::string, double>& held) {
  Value::Map w = widget.AsMap();
  Value::List settings;
  // Each map is taken by value because it is completed below and then moved into the new list.
  for (Value::Map s : maps(field(w, "settings"))) {
    // try_emplace inserts only when the key is missing, so a range that settingsToState wrote for
    // a gauge is left alone. The zeros, the false and the empty list are also what
    // validateWidgetSettings accepts on any widget type.
    s.try_emplace("range_high", Value(static_cast<int64_t>(0)));
    s.try_emplace("range_low", Value(static_cast<int64_t>(0)));
    s.try_emplace("show_value", Value(false));
    s.try_emplace("thresholds", Value(Value::List{}));
    if (const Value& t = field(s, "threshold"); t.kind() == Value::Kind::kFloat) {
      auto f = static_cast<float>(t.AsFloat());
      auto h = held.find(text(w, "widget_id"));
      // The comparison is made in 32 bits, where the service's value lives. With 0.123456789012
      // held, the record returns the same float, so the held value is stored in full;
      // shortestDouble alone would give 0.12345679 and a plan would show a difference. If the
      // service now has 0.25, the floats differ and 0.25 is stored.
      bool same = h != held.end() && static_cast<float>(h->second) == f;
      s["threshold"] = Value(same ? h->second : shortestDouble(f));
    }
    settings.push_back(Value(std::move(s)));
  }
  // Puts the completed copies in place of the original blocks; until here the widget map still
  // holds the incomplete ones.
  w["settings"] = Value(std::move(settings));
  return Value(std::move(w));
}

// The service keeps a grid layout's width and height and nothing else.
framework::Diagnostics validateGridLayout(const Value& v, const std::string&) {
  // Problems are gathered and returned together, so one run reports every wrong or missing key. A
  // value that is not a map gives no message here.
  framework::Diagnostics d;
  if (v.kind() != Value::Kind::kMap) return d;
  // Any further key would be lost on the way to the service, since ParseConfig copies just these
  // two. For example, width 24, height 10 and an extra "scale" give one error, for "scale".
  for (const auto& [key, value] : v.AsMap()) {
    if (key != "width" && key != "height") {
      d.errors.push_back(qv::Errorf(
          "Invalid grid_layout key specified: %q: the service keeps only width and height", key));
    }
  }
  // dashboardRead writes both keys every time, so a configuration with just one of them would
  // differ from the state after each read.
  for (const char* key : {"width", "height"}) {
    if (!v.AsMap().count(key)) {
      d.errors.push_back(qv::Errorf("grid_layout must set %s: it is always read back", key));
    }
  }
  return d;
}

// Settings that only one widget type sends: on any other they would be lost
// and read back unset at every plan.
framework::Diagnostics validateWidgetSettings(const Value::Map& config) {
  // Takes the whole configuration because the check needs a widget's type and its settings
  // together.
  const Value& v = field(config, "widget");
  struct Only {
    const char* key;
    const char* type;
  };
  // Has to agree with the type tests in parseSettings: a setting that is held there for one type
  // alone belongs in this table.
  static const Only kOnly[] = {
      {"range_high", "gauge"}, {"range_low", "gauge"}, {"show_value", "state"}};
  framework::Diagnostics d;
  for (const Value::Map& w : maps(v)) {
    const std::string type = text(w, "type");
    for (const Value::Map& settings : maps(field(w, "settings"))) {
      for (const Only& o : kOnly) {
        const Value& given = field(settings, o.key);
        // True when dropping the setting loses nothing: it is null, false or 0, which are the
        // values that withBlockDefaults supplies on reading. So range_high = 0 on a "graph" widget
        // passes, while range_high = 100 on it is an error.
        bool kept = given.IsNull() || (given.kind() == Value::Kind::kBool && !given.AsBool()) ||
                    ((given.kind() == Value::Kind::kInt || given.kind() == Value::Kind::kFloat) &&
                     integer(given) == 0);
        if (type != o.type && !kept) {
          d.errors.push_back(
              qv::Errorf("widget %q of type %q: %s is sent only for %s widgets; remove it",
                         text(w, "widget_id"), type, o.key, o.type));
        }
      }
    }
  }
  return d;
}

}  // namespace

// The cast to a base reference makes the assignment fill just the api::Dashboard part of the
// derived object with the API's initial values.
quorvaneDashboard newDashboard() {
  quorvaneDashboard d;
  static_cast<api::Dashboard&>(d) = api::NewDashboard();
  return d;
}

// Moves the fetched record into the base part of a new object. A failed fetch is passed on
// unchanged, so the caller still sees the original status.
qv::Result<quorvaneDashboard> loadDashboard(api::API& client, const std::string& cid) {
  auto fetched = api::FetchDashboard(client, cid);
  if (!fetched.ok()) return fetched.status();
  quorvaneDashboard d;
  static_cast<api::Dashboard&>(d) = std::move(fetched).value();
  return d;
}

// Lays the configuration over whatever the object already holds: an attribute for which GetOk
// reports no value leaves its member untouched. That is why the create and update handlers start
// from newDashboard. It does not set CID, and the status it returns is always OK.
qv::Status quorvaneDashboard::ParseConfig(framework::ResourceData* d) {
  // The widget list is the exception: it is replaced by an empty list first, so calling this twice
  // does not add the widgets twice.
  Widgets = std::vector<api::DashboardWidget>{};
  Widgets->reserve(1);
  if (auto [v, ok] = d->GetOk("title"); ok && v.kind() == Value::Kind::kString)
    Title = v.AsString();
  if (auto [v, ok] = d->GetOk("shared"); ok && v.kind() == Value::Kind::kBool) Shared = v.AsBool();
  if (auto [v, ok] = d->GetOk("account_default"); ok && v.kind() == Value::Kind::kBool) {
    AccountDefault = v.AsBool();
  }
  if (auto [v, ok] = d->GetOk("grid_layout"); ok && v.kind() == Value::Kind::kMap) {
    GridLayout.Width = static_cast<uint64_t>(integer(v.AsMap(), "width"));
    GridLayout.Height = static_cast<uint64_t>(integer(v.AsMap(), "height"));
  }
  if (auto [v, ok] = d->GetOk("options"); ok) {
    // The record has one set of options but the attribute is a set of blocks. Each pass overwrites
    // all the members it assigns, so the last block listed is the one that is sent.
    for (const Value::Map& o : maps(v)) {
      Options.FullscreenHideTitle = flag(o, "full_screen_hide_title");
      Options.HideGrid = flag(o, "hide_grid");
      Options.ScaleText = flag(o, "scale_text");
      Options.TextSize = static_cast<uint64_t>(integer(o, "text_size"));
      // Built afresh for each options block, so shared views of an earlier block are not mixed
      // with those of the last one.
      std::vector<api::DashboardAccessConfig> configs;
      for (const Value::Map& a : maps(field(o, "access_configs"))) {
        api::DashboardAccessConfig c;
        c.BlackDash = flag(a, "black_dash");
        c.Enabled = flag(a, "enabled");
        c.Fullscreen = flag(a, "full_screen");
        c.FullscreenHideTitle = flag(a, "full_screen_hide_title");
        c.Nickname = text(a, "nick_name");
        c.ScaleText = flag(a, "scale_text");
        c.SharedID = text(a, "shared_id");
        c.TextSize = static_cast<uint64_t>(integer(a, "text_size"));
        configs.push_back(std::move(c));
      }
      Options.AccessConfigs = std::move(configs);
      // No attribute of the schema configures linkages, so the list is emptied here instead of
      // keeping what the object started with.
      Options.Linkages = std::vector<std::vector<std::string>>{};
    }
  }
  if (auto [v, ok] = d->GetOk("widget"); ok) {
    for (const Value::Map& w : maps(v)) {
      api::DashboardWidget widget;
      widget.Active = flag(w, "active");
      widget.Height = static_cast<uint64_t>(integer(w, "height"));
      widget.Name = text(w, "name");
      widget.Origin = text(w, "origin");
      widget.Type = text(w, "type");
      widget.WidgetID = text(w, "widget_id");
      widget.Width = static_cast<uint64_t>(integer(w, "width"));
      for (const Value::Map& s : maps(field(w, "settings"))) {
        // widget.Type must already be set, as it decides whether the ranges and show_value are
        // held. Several settings blocks write to the same member, which leaves the last one in
        // force.
        parseSettings(s, widget.Type, widget.Settings);
      }
      Widgets->push_back(std::move(widget));
    }
  }
  return qv::Status::OK();
}

qv::Status quorvaneDashboard::Create(api::API& client) {
  client.Debug.store(true);
  auto created = api::CreateDashboard(client, this);
  if (!created.ok()) return created.status();
  // Just the two identifiers are taken from the answer; the other members stay as they were sent.
  // dashboardCreate needs CID for the resource id and gets the rest by reading the dashboard back.
  CID = created->CID;
  UUID = created->UUID;
  return qv::Status::OK();
}

// CID must be set by the caller, because ParseConfig does not fill it in. The status names the
// dashboard here and dashboardUpdate wraps it once more.
qv::Status quorvaneDashboard::Update(api::API& client) {
  auto updated = api::UpdateDashboard(client, this);
  if (!updated.ok()) {
    return updated.status().WrapTemplate(
        qv::Sprintf("Unable to update dashboard %s: {{err}}", CID));
  }
  return qv::Status::OK();
}

// Keeps the order of the record. Each widget gets exactly one settings block, and values the
// record does not hold are still missing from it, so dashboardRead passes every result through
// withBlockDefaults.
Value::List dashboardWidgetsToState(const std::vector<api::DashboardWidget>& widgets) {
  Value::List out;
  out.reserve(widgets.size());
  for (const api::DashboardWidget& w : widgets) {
    out.push_back(Value(Value::Map{
        {"active", Value(w.Active)},
        {"height", Value(static_cast<int64_t>(w.Height))},
        {"name", Value(w.Name)},
        {"origin", Value(w.Origin)},
        {"type", Value(w.Type)},
        {"widget_id", Value(w.WidgetID)},
        {"width", Value(static_cast<int64_t>(w.Width))},
        {"settings", Value(Value::List{Value(settingsToState(w.Settings))})},
    }));
  }
  return out;
}

// Builds one text from all the widgets for hashing. An active widget of height 16 named "cpu" at
// "a0", type "gauge", id "w1" and width 4 starts as "true10cpua0gaugew14", the height being
// hexadecimal, and its settings follow. The order of the calls is part of the hash.
std::string widgetsCanonicalText(Value::List& widgets) {
  auto id = [](const Value& v) {
    return v.kind() == Value::Kind::kMap ? text(v.AsMap(), "widget_id") : std::string();
  };
  // Sorting by identifier makes the text independent of the order in which the widgets arrive. It
  // is done in place, so the caller's list is reordered as well. Elements that are not maps count
  // as having an empty identifier and come first; the loop below skips them.
  std::sort(widgets.begin(), widgets.end(),
            [&](const Value& a, const Value& b) { return id(a) < id(b); });
  std::string out;
  out.reserve(512);
  for (const Value& w : widgets) {
    if (w.kind() != Value::Kind::kMap) continue;
    const Value::Map& m = w.AsMap();
    appendFlag(out, field(m, "active"));
    appendNumber(out, field(m, "height"));
    appendText(out, field(m, "name"));
    appendText(out, field(m, "origin"));
    appendText(out, field(m, "type"));
    appendText(out, field(m, "widget_id"));
    appendNumber(out, field(m, "width"));
    std::vector<Value::Map> settings = maps(field(m, "settings"));
    // The first block alone goes into the text, and a widget without settings adds nothing at this
    // point.
    if (!settings.empty()) appendSettings(out, settings.front());
  }
  return out;
}

// Reorders the caller's list too, through widgetsCanonicalText. The result depends on that text
// alone, so any change to the order or format of the values changes every stored hash.
int hashWidgets(Value::List& widgets) {
  return static_cast<int>(framework::HashString(widgetsCanonicalText(widgets)));
}

namespace {

// The table is created on first use and never deleted, so the reference stays valid even while
// other static objects are destroyed at exit. The tables below work the same way. The keys here
// are those of the map m in resourceDashboard and have to be kept in step with it.
const attrDescrs& dashboardDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"title", "The title of the dashboard."},
      {"uuid", "The uuid of the dashboard."},
      {"shared", "Whether the dashboard is shared with the account's other users"},
      {"account_default", "Whether the dashboard is the account's default dashboard"},
      {"grid_layout",
       "The size of the dashboard's grid, in cells: exactly the keys \"width\" and \"height\" "
       "(whole numbers)"},
      {"options",
       "The dashboard's display options; with several blocks, the last one listed is sent"},
      {"widget", "A widget placed on the grid; at least one"},
  };
  return *t;
}

// Goes with the options map in resourceDashboard. access_configs is described here as a block,
// while its own attributes have the next table.
const attrDescrs& dashboardOptionsDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"full_screen_hide_title", "Whether the title is hidden in full-screen view"},
      {"hide_grid", "Whether the grid lines are hidden"},
      {"scale_text", "Whether widget texts are scaled with the widget's size"},
      {"text_size", "The size of widget texts"},
      {"access_configs", "A shared view of the dashboard and how it is shown"},
  };
  return *t;
}

// Several keys repeat those of the options block, but here they describe one shared view, with
// different defaults.
const attrDescrs& dashboardAccessConfigDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"black_dash", "Whether the shared view has a black background"},
      {"enabled", "Whether the shared view can be opened"},
      {"full_screen", "Whether the shared view opens in full-screen view"},
      {"full_screen_hide_title", "Whether the title is hidden in the shared full-screen view"},
      {"nick_name", "A name for the shared view"},
      {"scale_text", "Whether widget texts are scaled with the widget's size in the shared view"},
      {"shared_id", "The service's identifier of the shared view, part of its address"},
      {"text_size", "The size of widget texts in the shared view"},
  };
  return *t;
}

// The limits stated for range_high, range_low and show_value repeat the rule that
// validateWidgetSettings enforces, so the two have to change together.
const attrDescrs& dashboardWidgetDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"active", "Whether the widget is shown"},
      {"height", "The widget's height, in grid cells"},
      {"name", "The widget's name"},
      {"origin",
       "The grid cell of the widget's top left corner: a column letter and a row number "
       "(\"a0\")"},
      {"settings", "The widget's settings; with several blocks, the last one listed is sent"},
      {"type",
       "The widget's type, free text; only a \"gauge\" widget takes range_high and range_low, "
       "only a \"state\" widget show_value"},
      {"widget_id", "The widget's identifier within the dashboard (\"w1\")"},
      {"width", "The widget's width, in grid cells"},
  };
  return *t;
}

// Covers the keys of the three field tables and the seven that resourceDashboard adds by hand. A
// setting added to a field table needs a text here too.
const attrDescrs& dashboardSettingsDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"account_id", "The account whose data the widget shows, as the service's id"},
      {"acknowledged",
       "Alert widgets: which alerts to list by acknowledgement, as the service names it"},
      {"algorithm", "Cluster widgets: the outlier detection algorithm, as the service names it"},
      {"autoformat", "Whether values are formatted with unit prefixes"},
      {"bad_rules", "State widgets: the rule that marks a value as bad, and its colour"},
      {"body_format", "The format of the widget's body text, as the service names it"},
      {"vorn", "A VORN query whose result the widget shows"},
      {"chart_type", "Chart widgets: the kind of chart, as the service names it"},
      {"check_uuid", "The UUID of the check whose data the widget shows"},
      {"cleared", "Alert widgets: which alerts to list by clearing, as the service names it"},
      {"cluster_id", "Cluster widgets: the id of the metric cluster shown"},
      {"cluster_name", "Cluster widgets: the name of the metric cluster shown"},
      {"content_type", "Alert and list widgets: what the widget lists, as the service names it"},
      {"datapoints", "Chart and text widgets: a metric the widget shows"},
      {"date_window", "The time span of the data shown, as the service's text"},
      {"dependents", "Alert widgets: how dependent alerts are listed, as the service names it"},
      {"disable_autoformat", "Whether the formatting of values with unit prefixes is turned off"},
      {"display", "How the widget's data is displayed, as the service names it"},
      {"display_markup", "The markup shown around the value, as the service's text"},
      {"format", "The format of the value shown, as the service names it"},
      {"formula", "A formula applied to the widget's value"},
      {"good_color", "State widgets: the colour of a good value: \"#\" and six hexadecimal digits"},
      {"graph_uuid", "Graph widgets: the UUID of the graph shown"},
      {"hide_xaxis", "Graph widgets: whether the time axis is hidden"},
      {"hide_yaxis", "Graph widgets: whether the value axis is hidden"},
      {"key_inline", "Graph widgets: whether the legend is shown within the graph"},
      {"key_loc", "Graph widgets: where the legend is placed, as the service names it"},
      {"key_size", "Graph widgets: the size of the legend"},
      {"key_wrap", "Graph widgets: whether legend lines wrap"},
      {"label", "A label shown with the widget's value"},
      {"layout", "The layout of the widget's content, as the service names it"},
      {"layout_style", "The layout style of the widget's content, as the service names it"},
      {"limit", "The most items the widget lists; 0 for the service's default"},
      {"link_url", "A URL the widget links to"},
      {"maintenance",
       "Alert widgets: which alerts to list by maintenance, as the service names it"},
      {"markup", "HTML and text widgets: the content shown"},
      {"metric_display_name", "The name shown for the metric"},
      {"metric_name", "The name of the metric the widget shows"},
      {"metric_type", "The type of the metric the widget shows (\"numeric\", \"text\")"},
      {"min_age", "Alert widgets: the least age of the alerts listed, as the service's text"},
      {"overlay_set_id", "Graph widgets: the key of the graph's overlay set that is drawn"},
      {"period", "The period of the data shown, in seconds; 0 for the service's default"},
      {"range_high",
       "Gauge widgets: the top of the gauge's range; refused (unless 0) on other widgets"},
      {"range_low",
       "Gauge widgets: the bottom of the gauge's range; refused (unless 0) on other widgets"},
      {"real_time", "Graph widgets: whether the graph is updated in real time"},
      {"resource_limit", "Status widgets: the resource limit shown, as the service names it"},
      {"resource_usage", "Status widgets: the resource usage shown, as the service names it"},
      {"search", "A search that selects what the widget shows"},
      {"severity", "Alert widgets: the severities of the alerts listed, as the service's text"},
      {"show_flags", "Graph widgets: whether annotations are flagged on the graph"},
      {"show_value",
       "State widgets: whether the value is shown beside the state; refused (unless false) on "
       "other widgets"},
      {"size", "The size of the widget's text or chart, as the service names it"},
      {"text_align", "The alignment of the widget's text, as the service names it"},
      {"threshold", "The threshold the widget compares its value with"},
      {"thresholds", "Gauge and forecast widgets: the value thresholds and their colours"},
      {"time_window", "The time window of the data shown, as the service's text"},
      {"title", "The title shown on the widget"},
      {"title_format", "The format of the widget's title, as the service names it"},
      {"trend", "Forecast widgets: the kind of trend, as the service names it"},
      {"type", "The type of the settings' content, as the service names it; not the widget's type"},
      {"use_default", "Whether the service's default settings are used"},
      {"value_type", "Forecast widgets: which value is forecast, as the service names it"},
  };
  return *t;
}

// Describes the attributes inside a bad_rules block; the block itself is described among the
// settings.
const attrDescrs& dashboardBadRuleDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"value", "The value the rule compares with"},
      {"criterion", "How the value is compared, as the service names it"},
      {"color", "The colour of a bad value: \"#\" and six hexadecimal digits"},
  };
  return *t;
}

// The keys that begin with an underscore are spelled that way in the schema, the parser and the
// state as well; a change in one place would make the lookups come back null.
const attrDescrs& dashboardDatapointDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"_metric_type", "The type of the metric (\"numeric\", \"text\")"},
      {"_check_id", "The number of the check whose metric is shown (the digits of its CID)"},
      {"label", "The label shown for the metric"},
      {"metric", "The name of the metric"},
  };
  return *t;
}

// Both lists are texts in the schema and in the record, so the dividing values are passed on as
// written and are not turned into numbers.
const attrDescrs& dashboardThresholdsDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"colors",
       "The colours of the ranges between the values, each \"#\" and six hexadecimal digits"},
      {"values", "The values that divide the ranges, as texts"},
      {"flip", "Whether the order of the colours is reversed"},
  };
  return *t;
}

}  // namespace

// Works from the innermost blocks outwards, because each map has to be complete before it is
// converted and wrapped by block. The handlers are attached at the end.
std::shared_ptr<framework::Resource> resourceDashboard() {
  framework::SchemaMap access;
  access["black_dash"] = attr(ValueType::kBool, false, Value(true));
  access["enabled"] = attr(ValueType::kBool, false, Value(true));
  access["full_screen"] = attr(ValueType::kBool, false, Value(true));
  access["full_screen_hide_title"] = attr(ValueType::kBool, false, Value(true));
  access["nick_name"] = attr(ValueType::kString, false, Value(""));
  access["scale_text"] = attr(ValueType::kBool, false, Value(true));
  // Has no default, so text gives "" when it is left out.
  access["shared_id"] = attr(ValueType::kString, false);
  // A shared view starts at 16 where the dashboard's own options start at 12, and it hides the
  // title in full screen by default where the dashboard shows it. The two groups are separate and
  // neither inherits from the other.
  access["text_size"] = attr(ValueType::kInt, false, Value(16));

  framework::SchemaMap options;
  options["full_screen_hide_title"] = attr(ValueType::kBool, false, Value(false));
  options["hide_grid"] = attr(ValueType::kBool, false, Value(false));
  options["scale_text"] = attr(ValueType::kBool, false, Value(true));
  options["text_size"] = attr(ValueType::kInt, false, Value(12));
  options["access_configs"] = block(
      ValueType::kSet, false, convertToHelperSchema(dashboardAccessConfigDescriptions(), access));

  framework::SchemaMap badRule;
  badRule["value"] = attr(ValueType::kString, true);
  badRule["criterion"] = attr(ValueType::kString, true);
  badRule["color"] = attr(ValueType::kString, true);
  framework::SchemaMap datapoint;
  datapoint["_metric_type"] = attr(ValueType::kString, true);
  datapoint["_check_id"] = attr(ValueType::kInt, true);
  datapoint["label"] = attr(ValueType::kString, true);
  datapoint["metric"] = attr(ValueType::kString, true);
  framework::SchemaMap thresholds;
  thresholds["colors"] = stringList(true);
  thresholds["values"] = stringList(true);
  thresholds["flip"] = attr(ValueType::kBool, true);

  framework::SchemaMap settings;
  // Texts get no default while flags and numbers do. For an unset text the parser sends "" all the
  // same.
  for (const TextField& f : textFields()) settings[f.key] = attr(ValueType::kString, false);
  for (const BoolField& f : boolFields()) {
    settings[f.key] = attr(ValueType::kBool, false, Value(false));
  }
  for (const UintField& f : uintFields()) settings[f.key] = attr(ValueType::kInt, false, Value(0));
  settings["bad_rules"] = block(ValueType::kList, false,
                                convertToHelperSchema(dashboardBadRuleDescriptions(), badRule));
  // The limit is on the configuration alone; parsing, state writing and hashing go through the
  // list and would take more than one rule.
  settings["bad_rules"]->MaxItems = 1;
  settings["datapoints"] = block(
      ValueType::kSet, false, convertToHelperSchema(dashboardDatapointDescriptions(), datapoint));
  // These defaults match what withBlockDefaults supplies for a widget that is not a gauge, so an
  // unset range reads back as configured.
  settings["range_high"] = attr(ValueType::kInt, false, Value(0));
  settings["range_low"] = attr(ValueType::kInt, false, Value(0));
  // Has no default here, unlike the other flags. An unset value passes validateWidgetSettings as
  // null, and false is supplied on reading.
  settings["show_value"] = attr(ValueType::kBool, false);
  settings["threshold"] = attr(ValueType::kFloat, false, Value(0.0));
  settings["thresholds"] = block(
      ValueType::kSet, false, convertToHelperSchema(dashboardThresholdsDescriptions(), thresholds));

  framework::SchemaMap widget;
  widget["active"] = attr(ValueType::kBool, false, Value(true));
  widget["height"] = attr(ValueType::kInt, true);
  widget["name"] = attr(ValueType::kString, true);
  widget["origin"] = attr(ValueType::kString, true);
  widget["settings"] = block(ValueType::kSet, true,
                             convertToHelperSchema(dashboardSettingsDescriptions(), settings));
  widget["type"] = attr(ValueType::kString, true);
  widget["widget_id"] = attr(ValueType::kString, true);
  widget["width"] = attr(ValueType::kInt, true);

  framework::SchemaMap m;
  m["title"] = attr(ValueType::kString, true);
  // The title is normalised before it is planned. dashboardRead puts the fetched title through the
  // same function; with just one of the two in place, a title with extra white space would show a
  // change at every plan.
  m["title"]->StateFn = suppressWhitespace;
  m["uuid"] = attr(ValueType::kString, false);
  // attr made this optional. It is turned into a purely computed attribute, since the service
  // assigns the value and a user must not set it.
  m["uuid"]->Optional = false;
  m["uuid"]->Computed = true;
  m["shared"] = attr(ValueType::kBool, false, Value(false));
  m["account_default"] = attr(ValueType::kBool, false, Value(false));
  m["grid_layout"] = attr(ValueType::kMap, true);
  // Gives the type of the values; which keys are allowed and required is checked by
  // validateGridLayout.
  m["grid_layout"]->Elem = framework::NewSchema({.Type = ValueType::kInt});
  m["grid_layout"]->ValidateFn = validateGridLayout;
  m["options"] =
      block(ValueType::kSet, true, convertToHelperSchema(dashboardOptionsDescriptions(), options));
  m["widget"] =
      block(ValueType::kSet, true, convertToHelperSchema(dashboardWidgetDescriptions(), widget));
  m["widget"]->MinItems = 1;

  auto r = std::make_shared<framework::Resource>();
  r->Schema = convertToHelperSchema(dashboardDescriptions(), m);
  r->Description = "A dashboard: widgets (graphs, gauges, alert lists, texts) laid out on a grid.";
  r->Create = dashboardCreate;
  r->Read = dashboardRead;
  r->Update = dashboardUpdate;
  r->Delete = dashboardDelete;
  r->Exists = dashboardExists;
  // An import passes on the identifier and nothing more. dashboardRead then fills in the
  // attributes from the service, with no earlier thresholds to compare with.
  r->Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough());
  // Attached to the resource and not to an attribute because the rule compares a widget's type
  // with its settings. A ValidateFn such as the one on grid_layout is given just its own value.
  r->ValidateConfigFn = validateWidgetSettings;
  return r;
}

// Sends the configuration laid over a new record and then reads the result back, so state holds
// what the service kept and not what was asked for.
qv::Status dashboardCreate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  quorvaneDashboard db = newDashboard();
  (void)db.ParseConfig(d);
  if (qv::Status s = db.Create(*client); !s.ok()) {
    return s.WrapTemplate("error creating dashboard: {{err}}");
  }
  // Has to come before ReadBack, because dashboardRead fetches by d->Id(). After a failed creation
  // this is not reached, so no identifier is stored.
  d->SetId(db.CID);
  return framework::ReadBack(d, meta, dashboardRead);
}

// Refreshes the whole state from one fetch. It runs for refreshes and imports and as the last step
// of create and update.
qv::Status dashboardRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  // An error returns here, before anything is written, so the state stays as it was. A dashboard
  // that no longer exists is an error too at this point; dashboardExists is the handler that
  // reports it as absent.
  QV_ASSIGN_OR_RETURN(quorvaneDashboard db, loadDashboard(*client, d->Id()));
  d->SetId(db.CID);
  // Stored as one block per widget, so an import fills the widgets and a
  // refresh shows changes made at the service.
  Value::List widgets =
      dashboardWidgetsToState(db.Widgets.value_or(std::vector<api::DashboardWidget>{}));
  // Must be read before the widget attribute is set below, as that replaces the values being
  // looked up. After a create or update these are the planned thresholds, after a plain refresh
  // those of the last read.
  std::map<std::string, double> held = heldThresholds(d->Get("widget"));
  Value::List blocks;
  // Every widget gets its missing keys and its 64-bit threshold back before it is stored; widgets
  // without a held threshold get the shortest decimal form.
  for (const Value& w : widgets) blocks.push_back(withBlockDefaults(w, held));
  (void)d->Set("widget", Value(std::move(blocks)));
  // Stays empty when the record has no shared views, so the attribute is still written and views
  // removed at the service disappear from state.
  Value::List access;
  for (const auto& a :
       db.Options.AccessConfigs.value_or(std::vector<api::DashboardAccessConfig>{})) {
    access.push_back(Value(Value::Map{
        {"black_dash", Value(a.BlackDash)},
        {"enabled", Value(a.Enabled)},
        {"full_screen", Value(a.Fullscreen)},
        {"full_screen_hide_title", Value(a.FullscreenHideTitle)},
        {"nick_name", Value(a.Nickname)},
        {"scale_text", Value(a.ScaleText)},
        {"shared_id", Value(a.SharedID)},
        {"text_size", Value(static_cast<int64_t>(a.TextSize))},
    }));
  }
  (void)d->Set("options", Value(Value::List{Value(Value::Map{
                              {"full_screen_hide_title", Value(db.Options.FullscreenHideTitle)},
                              {"hide_grid", Value(db.Options.HideGrid)},
                              {"scale_text", Value(db.Options.ScaleText)},
                              {"text_size", Value(static_cast<int64_t>(db.Options.TextSize))},
                              {"access_configs", Value(std::move(access))},
                          })}));
  (void)d->Set("grid_layout",
               Value(Value::Map{{"width", Value(static_cast<int64_t>(db.GridLayout.Width))},
                                {"height", Value(static_cast<int64_t>(db.GridLayout.Height))}}));
  (void)d->Set("account_default", db.AccountDefault);
  (void)d->Set("shared", db.Shared);
  // Trimmed as the state function plans it; the service keeps the text as sent.
  (void)d->Set("title", suppressWhitespace(Value(db.Title)));
  (void)d->Set("uuid", db.UUID);
  return qv::Status::OK();
}

// Sends the complete configuration, not just the attributes that changed, since the record is
// built anew from the API's initial values.
qv::Status dashboardUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  quorvaneDashboard db = newDashboard();
  (void)db.ParseConfig(d);
  // ParseConfig leaves CID alone, so the identifier has to come from the state; Update uses it for
  // the record and in its error text.
  db.CID = d->Id();
  if (qv::Status s = db.Update(*client); !s.ok()) {
    return s.WrapTemplate(qv::Sprintf("unable to update dashboard %q: {{err}}", d->Id()));
  }
  return framework::ReadBack(d, meta, dashboardRead);
}

qv::Status dashboardDelete(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  // On failure the identifier is kept, so the resource stays in state and the deletion can be
  // tried again.
  if (auto r = api::DeleteDashboardByCID(*client, d->Id()); !r.ok()) {
    return r.status().WrapTemplate(qv::Sprintf("unable to delete dashboard %q: {{err}}", d->Id()));
  }
  // An empty identifier is how Terraform's framework is told that the resource is gone, so it is
  // cleared only after the service has confirmed the deletion.
  d->SetId("");
  (void)d->Set("uuid", "");
  return qv::Status::OK();
}

// Separates a missing dashboard from a failed request: not found gives false, while any other
// error is returned as such. Treating a network failure as absence would make the next plan create
// a second dashboard.
qv::Result<bool> dashboardExists(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  auto fetched = api::FetchDashboard(*client, d->Id());
  if (!fetched.ok()) {
    // Deleted outside Terraform: absent, so the next plan creates it again.
    if (api::IsNotFound(fetched.status())) return false;
    return fetched.status();
  }
  // A fetch that succeeds but carries no identifier also counts as absent.
  return !fetched->CID.empty();
}

}  // namespace quorvane
