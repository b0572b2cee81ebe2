/*
 * Maps the dashboard resource between its configuration, the service's Dashboard record and the
 * stored state. Widget settings are driven by one table: each row names an attribute and the
 * record member behind it, and the member's type picks the overloads that build its schema, parse
 * it, store it and hash it. On the way out, validateDashboard checks the configuration and
 * ParseConfig fills a fresh record for create or update. On the way back, dashboardRead fetches
 * the record, turns it into maps and completes them with withBlockDefaults before writing state.
 * The handlers share no mutable state, as the tables are built on first use and only read after
 * that.
 */
#include "quorvane/resource_quorvane_dashboard.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "api/main.h"
#include "base/format.h"
#include "framework/block_count.h"
#include "framework/set.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/element.h"
#include "quorvane/lifecycle.h"
#include "quorvane/provider_context.h"
#include "quorvane/schema_builders.h"
#include "quorvane/state_writer.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;
using Settings = api::DashboardWidgetSettings;

namespace {

// Pointer to a member of type T of the settings record. It serves the overloads below twice: its
// type selects the overload, and its value reaches the member as s.*f. Two members of one type
// therefore share all their handling and differ only in their table row.
template <typename T>
using Field = T Settings::*;
using BadRules = std::optional<std::vector<api::StateWidgetBadRulesSettings>>;
using Datapoints = std::optional<std::vector<api::ChartTextWidgetDatapoint>>;
using Thresholds = std::optional<api::ForecastGaugeWidgetThresholds>;

// The record field of a widget setting. Its type is the setting's kind: it
// decides the attribute's schema, how a settings element fills the field, how
// the field is read back and how the widget hash prints it (the overloads
// below, one set per kind).
using SettingField =
    std::variant<Field<std::string>, Field<bool>, Field<uint64_t>, Field<std::optional<int64_t>>,
                 Field<std::optional<bool>>, Field<float>, Field<BadRules>, Field<Datapoints>,
                 Field<Thresholds>>;

// One row of the settings table. It is an aggregate filled by position, so a row that needs check
// must also spell out onlyFor, as good_color does with nullptr; a row that stops after the
// description is sent for every widget type and has no check of its own.
struct WidgetSetting {
  // The attribute's name in the schema, the key of the value in a settings element and the name
  // shown in error messages, so parsing, storing and hashing meet on this one spelling.
  const char* key;
  SettingField field;
  const char* description;
  // The widget type that alone sends the setting; nullptr: every type does.
  const char* onlyFor = nullptr;
  // What the setting takes, beyond its kind; empty: anything of the kind.
  framework::ValidateFunc check = nullptr;
};

// A colour as the service's widgets take it, "#" and three or six
// hexadecimal digits; "" (where allowed) leaves the colour to the service.
framework::ValidateFunc widgetColour(const char* name, bool none = false) {
  // The group of three digits is taken once or twice, so "#f00" and "#4a00e0" match while "#ff00"
  // with four digits does not. In the first pattern the trailing question mark makes the whole
  // colour optional, which is what lets "" through; the anchors keep text around the colour from
  // passing.
  return validateRegexp(name, none ? "^(#([0-9a-fA-F]{3}){1,2})?$" : "^#([0-9a-fA-F]{3}){1,2}$",
                        "a colour, \"#\" and three or six hexadecimal digits (\"#f00\", "
                        "\"#4a00e0\")");
}

// The settings block, one row per attribute, in the order the schema declares
// them and the widget hash visits them.
const std::vector<WidgetSetting>& widgetSettings() {
  // Built once, under the language's guarantee for local statics, and deliberately left allocated,
  // so references to it hold until the process ends. Row order is part of the widget hash: the
  // rows from date_window on do not follow the alphabet, and sorting them in would change the
  // canonical text of widgets that did not change themselves.
  static const auto* const t = new std::vector<WidgetSetting>{
      {"account_id", &Settings::AccountID,
       "The account whose data the widget shows, as the service's id"},
      {"acknowledged", &Settings::Acknowledged,
       "Alert widgets: which alerts to list by acknowledgement, as the service names it"},
      {"algorithm", &Settings::Algorithm,
       "Cluster widgets: the outlier detection algorithm, as the service names it"},
      {"autoformat", &Settings::Autoformat, "Whether values are formatted with unit prefixes"},
      {"bad_rules", &Settings::BadRules,
       "State widgets: the rule that marks a value as bad, and its colour"},
      {"body_format", &Settings::BodyFormat,
       "The format of the widget's body text, as the service names it"},
      {"vorn", &Settings::Vorn, "A VORN query whose result the widget shows"},
      {"chart_type", &Settings::ChartType,
       "Chart widgets: the kind of chart, as the service names it"},
      {"check_uuid", &Settings::CheckUUID, "The UUID of the check whose data the widget shows"},
      {"cleared", &Settings::Cleared,
       "Alert widgets: which alerts to list by clearing, as the service names it"},
      {"cluster_id", &Settings::ClusterID, "Cluster widgets: the id of the metric cluster shown"},
      {"cluster_name", &Settings::ClusterName,
       "Cluster widgets: the name of the metric cluster shown"},
      {"content_type", &Settings::ContentType,
       "Alert and list widgets: what the widget lists, as the service names it"},
      {"datapoints", &Settings::Datapoints, "Chart and text widgets: a metric the widget shows"},
      {"dependents", &Settings::Dependents,
       "Alert widgets: how dependent alerts are listed, as the service names it"},
      {"disable_autoformat", &Settings::DisableAutoformat,
       "Whether the formatting of values with unit prefixes is turned off"},
      {"display", &Settings::Display,
       "How the widget's data is displayed, as the service names it"},
      {"display_markup", &Settings::DisplayMarkup,
       "The markup shown around the value, as the service's text"},
      {"format", &Settings::Format, "The format of the value shown, as the service names it"},
      {"formula", &Settings::Formula, "A formula applied to the widget's value"},
      {"good_color", &Settings::GoodColor,
       "State widgets: the colour of a good value: \"#\" and three or six hexadecimal digits",
       nullptr, widgetColour("good_color", true)},
      {"layout", &Settings::Layout, "The layout of the widget's content, as the service names it"},
      {"layout_style", &Settings::LayoutStyle,
       "The layout style of the widget's content, as the service names it"},
      {"limit", &Settings::Limit, "The most items the widget lists; 0 for the service's default"},
      {"link_url", &Settings::LinkUrl, "A URL the widget links to"},
      {"maintenance", &Settings::Maintenance,
       "Alert widgets: which alerts to list by maintenance, as the service names it"},
      {"markup", &Settings::Markup, "HTML and text widgets: the content shown"},
      {"metric_display_name", &Settings::MetricDisplayName, "The name shown for the metric"},
      {"metric_name", &Settings::MetricName, "The name of the metric the widget shows"},
      {"metric_type", &Settings::MetricType,
       "The type of the metric the widget shows (\"numeric\", \"text\")"},
      {"min_age", &Settings::MinAge,
       "Alert widgets: the least age of the alerts listed, as the service's text"},
      {"overlay_set_id", &Settings::OverlaySetID,
       "Graph widgets: the key of the graph's overlay set that is drawn"},
      {"range_high", &Settings::RangeHigh,
       "Gauge widgets: the top of the gauge's range; refused (unless 0) on other widgets", "gauge"},
      {"range_low", &Settings::RangeLow,
       "Gauge widgets: the bottom of the gauge's range; refused (unless 0) on other widgets",
       "gauge"},
      {"resource_limit", &Settings::ResourceLimit,
       "Status widgets: the resource limit shown, as the service names it"},
      {"resource_usage", &Settings::ResourceUsage,
       "Status widgets: the resource usage shown, as the service names it"},
      {"search", &Settings::Search, "A search that selects what the widget shows"},
      {"severity", &Settings::Severity,
       "Alert widgets: the severities of the alerts listed, as the service's text"},
      {"show_value", &Settings::ShowValue,
       "State widgets: whether the value is shown beside the state; refused (unless false) on "
       "other widgets",
       "state"},
      {"size", &Settings::Size, "The size of the widget's text or chart, as the service names it"},
      {"text_align", &Settings::TextAlign,
       "The alignment of the widget's text, as the service names it"},
      {"threshold", &Settings::Threshold, "The threshold the widget compares its value with"},
      {"thresholds", &Settings::Thresholds,
       "Gauge and forecast widgets: the value thresholds and their colours; one block"},
      {"time_window", &Settings::TimeWindow,
       "The time window of the data shown, as the service's text"},
      {"title", &Settings::Title, "The title shown on the widget"},
      {"title_format", &Settings::TitleFormat,
       "The format of the widget's title, as the service names it"},
      {"trend", &Settings::Trend, "Forecast widgets: the kind of trend, as the service names it"},
      {"type", &Settings::Type,
       "The type of the settings' content, as the service names it; not the widget's type"},
      {"use_default", &Settings::UseDefault, "Whether the service's default settings are used"},
      {"value_type", &Settings::ValueType,
       "Forecast widgets: which value is forecast, as the service names it"},
      {"date_window", &Settings::DateWindow,
       "The time span of the data shown, as the service's text"},
      {"graph_uuid", &Settings::GraphUUID, "Graph widgets: the UUID of the graph shown"},
      {"hide_xaxis", &Settings::HideXAxis, "Graph widgets: whether the time axis is hidden"},
      {"hide_yaxis", &Settings::HideYAxis, "Graph widgets: whether the value axis is hidden"},
      {"key_inline", &Settings::KeyInline,
       "Graph widgets: whether the legend is shown within the graph"},
      {"key_loc", &Settings::KeyLoc,
       "Graph widgets: where the legend is placed, as the service names it"},
      {"key_size", &Settings::KeySize, "Graph widgets: the size of the legend"},
      {"key_wrap", &Settings::KeyWrap, "Graph widgets: whether legend lines wrap"},
      {"label", &Settings::Label, "A label shown with the widget's value"},
      {"period", &Settings::Period,
       "The period of the data shown, in seconds; 0 for the service's default"},
      {"real_time", &Settings::Realtime,
       "Graph widgets: whether the graph is updated in real time"},
      {"show_flags", &Settings::ShowFlags,
       "Graph widgets: whether annotations are flagged on the graph"},
  };
  return *t;
}

// The keys here must be the attribute names used in the top-level schema map in resourceDashboard,
// since convertToHelperSchema receives the two side by side. The same pairing holds for each
// description table below and its block, so an attribute is added or renamed in both places.
const attrDescrs& dashboardDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"title", "The title of the dashboard."},
      {"uuid", "The uuid of the dashboard."},
      {"shared", "Whether the dashboard is shared with the account's other users"},
      {"account_default", "Whether the dashboard is the account's default dashboard"},
      {"grid_layout",
       "The size of the dashboard's grid, in cells: exactly the keys \"width\" and \"height\" "
       "(whole numbers)"},
      {"options", "The dashboard's display options: one block"},
      {"widget", "A widget placed on the grid; at least one"},
  };
  return *t;
}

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

// Several names also occur in the options table, such as full_screen_hide_title, scale_text and
// text_size, but here they describe one shared view and not the dashboard itself. The schemas
// differ too: full_screen_hide_title defaults to true here and to false in options.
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

const attrDescrs& dashboardWidgetDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"active", "Whether the widget is shown"},
      {"height", "The widget's height, in grid cells"},
      {"name", "The widget's name"},
      {"origin",
       "The grid cell of the widget's top left corner: a column letter and a row number "
       "(\"a0\")"},
      {"settings", "The widget's settings: one block"},
      {"type",
       "The widget's type, free text; only a \"gauge\" widget takes range_high and range_low, "
       "only a \"state\" widget show_value"},
      {"widget_id", "The widget's identifier within the dashboard (\"w1\")"},
      {"width", "The widget's width, in grid cells"},
  };
  return *t;
}

// The three keys are needed in four places that must agree: this table, the schema of the BadRules
// kind, its parse and store overloads, and its hash.
const attrDescrs& dashboardBadRuleDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"value", "The value the rule compares with"},
      {"criterion", "How the value is compared, as the service names it"},
      {"color", "The colour of a bad value: \"#\" and three or six hexadecimal digits"},
  };
  return *t;
}

const attrDescrs& dashboardDatapointDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"_metric_type", "The type of the metric (\"numeric\", \"text\")"},
      {"_check_id", "The number of the check whose metric is shown (the digits of its CID)"},
      {"label", "The label shown for the metric"},
      {"metric", "The name of the metric"},
  };
  return *t;
}

const attrDescrs& dashboardThresholdsDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"colors",
       "The colours of the ranges between the values, each \"#\" and three or six hexadecimal "
       "digits"},
      {"values", "The values that divide the ranges, as texts"},
      {"flip", "Whether the order of the colours is reversed"},
  };
  return *t;
}

// The widget hash's rules, over values as read builds them; a value of
// another kind (a key that is missing) appends nothing.
void appendText(std::string& out, const Value& v) {
  // An empty string adds as much as a missing key, that is nothing, so a setting left out and one
  // read back as "" give the same text. Other strings lose the blanks around them: " cpu " adds
  // "cpu".
  if (v.kind() != Value::Kind::kString || v.AsString().empty()) return;
  out += trimUnicodeSpace(v.AsString());
}

// A false flag is written out as "false", so unlike an empty string it does differ from a missing
// key. This is why read has to fill in the flags that the record leaves out before a widget is
// compared or hashed.
void appendFlag(std::string& out, const Value& v) {
  if (v.kind() == Value::Kind::kBool) out += v.AsBool() ? "true" : "false";
}

// Writes the number in hexadecimal with a leading minus sign where needed: 255 gives "ff", 0 gives
// "0" and -26 gives "-1a".
void appendNumber(std::string& out, const Value& v) {
  if (v.kind() != Value::Kind::kInt && v.kind() != Value::Kind::kFloat) return;
  int64_t n = v.AsInt();
  if (n < 0) {
    out += '-';
    // The magnitude is taken by unsigned subtraction, because negating the smallest 64-bit number
    // as a signed value would overflow. With the unsigned form that number prints as
    // "-8000000000000000".
    out += qv::Sprintf("%x", static_cast<uint64_t>(0) - static_cast<uint64_t>(n));
  } else {
    out += qv::Sprintf("%x", static_cast<uint64_t>(n));
  }
}

// Prints the value with six decimals after narrowing it to 32 bits, the precision of the record. A
// planned 64-bit value and the same value read back from the service thus print alike: 16777217
// has no 32-bit form, becomes 16777216 and prints as "16777216.000000" on both sides.
void appendDecimals(std::string& out, const Value& v) {
  if (v.kind() != Value::Kind::kInt && v.kind() != Value::Kind::kFloat) return;
  // Large enough for the longest finite case: a 32-bit float has at most 39 digits before the
  // point, to which a sign, the point, six decimals and the terminator are added.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(static_cast<float>(v.AsFloat())));
  out += buf;
}

// The value under key; null when the element has none.
const Value& at(const Value::Map& m, std::string_view key) {
  // One shared null stands for every missing key and lives as long as the process, so the returned
  // reference is valid in that case too. Otherwise it points into m and must not be used after m
  // is gone or the entry is replaced.
  static const Value* const kNull = new Value();
  auto it = m.find(std::string(key));
  return it == m.end() ? *kNull : it->second;
}

// One set of overloads per kind of setting: its schema; how a settings
// element fills the record field (sent: the widget's type sends the setting);
// the field in state (nothing for an optional value not held); what the
// framework supplies for the attribute when state holds no key for it (null:
// read always writes one); how the widget hash prints the state value.
std::shared_ptr<Schema> settingSchema(Field<std::string>) {
  // The parameter has no name because only its type matters here; std::visit passes the row's
  // member pointer and overload resolution does the rest. A new kind of setting needs all five
  // overloads and an alternative in SettingField, or the visits do not compile.
  return attr({.Type = ValueType::kString, .Optional = true});
}
// The unnamed flag is the sent argument. This kind ignores it: a string goes into the record
// whatever the widget's type is.
void parseSetting(Field<std::string> f, const Value::Map& e, std::string_view key, bool,
                  Settings& s) {
  s.*f = text(e, key);
}
void storeSetting(Field<std::string> f, const Settings& s, std::string_view key, Value::Map& e) {
  e[std::string(key)] = Value(s.*f);
}
// Null tells withBlockDefaults to add nothing, which is right for this kind because storeSetting
// above writes the key each time, also for an empty string.
Value unsetValue(Field<std::string>) { return Value(); }
void hashSetting(Field<std::string>, std::string& out, const Value& v) { appendText(out, v); }

// The default of false matches what storeSetting writes for a flag that is off, so leaving the
// attribute out and reading the widget back give the same element.
std::shared_ptr<Schema> settingSchema(Field<bool>) {
  return attr({.Type = ValueType::kBool, .Optional = true, .Default = Value(false)});
}
void parseSetting(Field<bool> f, const Value::Map& e, std::string_view key, bool, Settings& s) {
  s.*f = flag(e, key);
}
void storeSetting(Field<bool> f, const Settings& s, std::string_view key, Value::Map& e) {
  e[std::string(key)] = Value(s.*f);
}
Value unsetValue(Field<bool>) { return Value(); }
void hashSetting(Field<bool>, std::string& out, const Value& v) { appendFlag(out, v); }

std::shared_ptr<Schema> settingSchema(Field<uint64_t>) {
  return attr({.Type = ValueType::kInt, .Optional = true, .Default = Value(0)});
}
void parseSetting(Field<uint64_t> f, const Value::Map& e, std::string_view key, bool, Settings& s) {
  // The cast relies on the value not being negative. settingsBlock sees to that by giving a row of
  // this kind a minimum of 0 when the row has no check of its own.
  s.*f = static_cast<uint64_t>(integer(e, key));
}
void storeSetting(Field<uint64_t> f, const Settings& s, std::string_view key, Value::Map& e) {
  // State values hold signed integers, so the count is cast back the way it came; a configured 5
  // is sent as 5 and stored as 5.
  e[std::string(key)] = Value(static_cast<int64_t>(s.*f));
}
Value unsetValue(Field<uint64_t>) { return Value(); }
void hashSetting(Field<uint64_t>, std::string& out, const Value& v) { appendNumber(out, v); }

// Sent, also as 0, only by the widget type that takes it.
std::shared_ptr<Schema> settingSchema(Field<std::optional<int64_t>>) {
  // The default of 0 is the same number that unsetValue gives below, and it is one of the values
  // validateDashboard lets pass on widgets that do not send the setting. Changing one of the three
  // without the others would make such widgets fail the check or differ from what is read back.
  return attr({.Type = ValueType::kInt, .Optional = true, .Default = Value(0)});
}
void parseSetting(Field<std::optional<int64_t>> f, const Value::Map& e, std::string_view key,
                  bool sent, Settings& s) {
  // An empty optional keeps "not sent" apart from "sent as 0". A gauge with range_low 0 holds 0 in
  // the record, while a widget of another type holds nothing, even though its element may carry
  // the default 0.
  s.*f = sent ? std::optional<int64_t>(integer(e, key)) : std::nullopt;
}
void storeSetting(Field<std::optional<int64_t>> f, const Settings& s, std::string_view key,
                  Value::Map& e) {
  // A value the record does not hold leaves the key out of the element rather than writing 0 here.
  // withBlockDefaults adds the 0 later, so elements straight from settingsToState are not yet
  // complete.
  if (s.*f) e[std::string(key)] = Value(*(s.*f));
}
Value unsetValue(Field<std::optional<int64_t>>) { return Value(static_cast<int64_t>(0)); }
void hashSetting(Field<std::optional<int64_t>>, std::string& out, const Value& v) {
  appendNumber(out, v);
}

// Sent, also as false, only by the widget type that takes it.
std::shared_ptr<Schema> settingSchema(Field<std::optional<bool>>) {
  // No Default is declared here, unlike the plain flag above. The read side still has to produce a
  // value, and unsetValue supplies false for widgets whose record does not hold the setting.
  return attr({.Type = ValueType::kBool, .Optional = true});
}
void parseSetting(Field<std::optional<bool>> f, const Value::Map& e, std::string_view key,
                  bool sent, Settings& s) {
  s.*f = sent ? std::optional<bool>(flag(e, key)) : std::nullopt;
}
void storeSetting(Field<std::optional<bool>> f, const Settings& s, std::string_view key,
                  Value::Map& e) {
  if (s.*f) e[std::string(key)] = Value(*(s.*f));
}
Value unsetValue(Field<std::optional<bool>>) { return Value(false); }
void hashSetting(Field<std::optional<bool>>, std::string& out, const Value& v) {
  appendFlag(out, v);
}

// The service keeps a 32-bit float.
std::shared_ptr<Schema> settingSchema(Field<float>) {
  return attr({.Type = ValueType::kFloat, .Optional = true, .Default = Value(0.0)});
}
void parseSetting(Field<float> f, const Value::Map& e, std::string_view key, bool, Settings& s) {
  // Narrowing loses digits, so the value read back is not the one written: 0.1 is kept as roughly
  // 0.100000001490116. heldFloats and withBlockDefaults exist to undo this in state.
  s.*f = static_cast<float>(number(e, key));
}
void storeSetting(Field<float> f, const Settings& s, std::string_view key, Value::Map& e) {
  // This plain widening still shows the 32-bit rounding. Callers that write state must pass the
  // widget through withBlockDefaults, which replaces the number by the held value or by its
  // shortest decimal form.
  e[std::string(key)] = Value(static_cast<double>(s.*f));
}
Value unsetValue(Field<float>) { return Value(); }
void hashSetting(Field<float>, std::string& out, const Value& v) { appendDecimals(out, v); }

// A list block with MaxItems 1, so the schema itself limits the rules to one. The thresholds block
// further down is a set without such a limit, and there validateDashboard does the counting.
std::shared_ptr<Schema> settingSchema(Field<BadRules>) {
  return listBlock(
      {.Optional = true, .MaxItems = 1},
      convertToHelperSchema(dashboardBadRuleDescriptions(),
                            {
                                {"value", attr({.Type = ValueType::kString, .Required = true})},
                                {"criterion", attr({.Type = ValueType::kString, .Required = true})},
                                {"color", attr({.Type = ValueType::kString,
                                                .Required = true,
                                                .ValidateFn = widgetColour("color")})},
                            }));
}
void parseSetting(Field<BadRules> f, const Value::Map& e, std::string_view key, bool, Settings& s) {
  std::vector<api::StateWidgetBadRulesSettings> rules;
  for (const Value::Map& r : blocks(e, key)) {
    rules.push_back(
        {.Value = text(r, "value"), .Criterion = text(r, "criterion"), .Color = text(r, "color")});
  }
  // The member is assigned even when there was no block, so the record then holds an empty list
  // and not an absent one.
  s.*f = std::move(rules);
}
void storeSetting(Field<BadRules> f, const Settings& s, std::string_view key, Value::Map& e) {
  Value::List rules;
  // An absent list in a fetched record is read as an empty one. The key is thus written in both
  // cases, which is why unsetValue for this kind can be null.
  for (const auto& r : (s.*f).value_or(std::vector<api::StateWidgetBadRulesSettings>{})) {
    rules.push_back(Value(Value::Map{
        {"value", Value(r.Value)}, {"criterion", Value(r.Criterion)}, {"color", Value(r.Color)}}));
  }
  e[std::string(key)] = Value(std::move(rules));
}
Value unsetValue(Field<BadRules>) { return Value(); }
void hashSetting(Field<BadRules>, std::string& out, const Value& v) {
  for (const Value::Map& r : blocks(v)) {
    appendText(out, at(r, "value"));
    appendText(out, at(r, "criterion"));
    appendText(out, at(r, "color"));
  }
}

// Datapoints form a set, so their order in the configuration carries no meaning. The minimum of 0
// on _check_id protects the cast to the record's unsigned number in parseSetting below.
std::shared_ptr<Schema> settingSchema(Field<Datapoints>) {
  return setBlock({.Optional = true},
                  convertToHelperSchema(
                      dashboardDatapointDescriptions(),
                      {
                          {"_metric_type", attr({.Type = ValueType::kString, .Required = true})},
                          {"_check_id", attr({.Type = ValueType::kInt,
                                              .Required = true,
                                              .ValidateFn = validateIntMin("_check_id", 0)})},
                          {"label", attr({.Type = ValueType::kString, .Required = true})},
                          {"metric", attr({.Type = ValueType::kString, .Required = true})},
                      }));
}
// Collects the blocks into a new list and replaces the member as a whole, so nothing of an earlier
// value remains; without blocks the record holds an empty list.
void parseSetting(Field<Datapoints> f, const Value::Map& e, std::string_view key, bool,
                  Settings& s) {
  std::vector<api::ChartTextWidgetDatapoint> points;
  for (const Value::Map& p : blocks(e, key)) {
    api::ChartTextWidgetDatapoint dp;
    dp.Label = text(p, "label");
    dp.MetricType = text(p, "_metric_type");
    dp.CheckID = static_cast<uint64_t>(integer(p, "_check_id"));
    dp.Metric = text(p, "metric");
    points.push_back(std::move(dp));
  }
  s.*f = std::move(points);
}
void storeSetting(Field<Datapoints> f, const Settings& s, std::string_view key, Value::Map& e) {
  Value::List points;
  for (const auto& p : (s.*f).value_or(std::vector<api::ChartTextWidgetDatapoint>{})) {
    points.push_back(Value(Value::Map{{"label", Value(p.Label)},
                                      {"_metric_type", Value(p.MetricType)},
                                      {"metric", Value(p.Metric)},
                                      {"_check_id", Value(static_cast<int64_t>(p.CheckID))}}));
  }
  e[std::string(key)] = Value(std::move(points));
}
Value unsetValue(Field<Datapoints>) { return Value(); }
// The four parts are added in this fixed order, whatever order the schema or the element map uses.
// The check number goes in as hexadecimal, so a _check_id of 255 contributes "ff".
void hashSetting(Field<Datapoints>, std::string& out, const Value& v) {
  for (const Value::Map& p : blocks(v)) {
    appendText(out, at(p, "_metric_type"));
    appendNumber(out, at(p, "_check_id"));
    appendText(out, at(p, "label"));
    appendText(out, at(p, "metric"));
  }
}

// One element at the most (validateDashboard).
std::shared_ptr<Schema> settingSchema(Field<Thresholds>) {
  // MaxItems is not set on this block; the limit of one is kept by validateDashboard, which names
  // the widget in its message. Each colour and each value is checked on its own through the
  // ValidateFn of the list's element, not of the list.
  return setBlock(
      {.Optional = true},
      convertToHelperSchema(
          dashboardThresholdsDescriptions(),
          {
              {"colors", textList({.Required = true}, {.ValidateFn = widgetColour("colors")})},
              {"values",
               textList({.Required = true}, {.ValidateFn = validateNumberText("values")})},
              {"flip", attr({.Type = ValueType::kBool, .Required = true})},
          }));
}
// The member is cleared first, so a widget without a thresholds block leaves it absent from the
// record. In the loop a later block would replace an earlier one, and that is harmless only
// because validateDashboard refuses a second block.
void parseSetting(Field<Thresholds> f, const Value::Map& e, std::string_view key, bool,
                  Settings& s) {
  (s.*f).reset();
  for (const Value::Map& t : blocks(e, key)) {
    api::ForecastGaugeWidgetThresholds rec;
    rec.Colors = texts(t, "colors");
    rec.Values = texts(t, "values");
    rec.Flip = flag(t, "flip");
    s.*f = std::move(rec);
  }
}
void storeSetting(Field<Thresholds> f, const Settings& s, std::string_view key, Value::Map& e) {
  // Without thresholds in the record no key is written. withBlockDefaults then adds the empty list
  // from unsetValue, so the element has the key either way.
  if (!(s.*f)) return;
  const api::ForecastGaugeWidgetThresholds& t = *(s.*f);
  // The record has one thresholds object while the attribute is a set, so the object is wrapped as
  // a set of one element. Colours or values absent from the record become empty lists.
  e[std::string(key)] = Value(
      Value::List{Value(Value::Map{{"colors", Value(t.Colors.value_or(std::vector<std::string>{}))},
                                   {"values", Value(t.Values.value_or(std::vector<std::string>{}))},
                                   {"flip", Value(t.Flip)}})});
}
Value unsetValue(Field<Thresholds>) { return Value(Value::List{}); }
// Colours come first, then values, then flip, each list in its own order. Colours "#f00" and
// "#0f0" with the value "10" and flip false add "#f00#0f010false".
void hashSetting(Field<Thresholds>, std::string& out, const Value& v) {
  for (const Value::Map& t : blocks(v)) {
    for (const std::string& c : texts(t, "colors")) appendText(out, Value(c));
    for (const std::string& c : texts(t, "values")) appendText(out, Value(c));
    appendFlag(out, at(t, "flip"));
  }
}

// The comparison is exact, including case: range_high is sent for a widget of type "gauge" but not
// for one of type "Gauge". Both parseSettings and validateDashboard ask this function, so what is
// refused and what is left out of the record stay in step.
bool sentFor(const WidgetSetting& row, const std::string& widgetType) {
  return row.onlyFor == nullptr || widgetType == row.onlyFor;
}

// The settings block's attributes, described from their rows. The record
// holds a count as an unsigned number: a negative one would be sent as 2^64-n
// and read back as itself, and nobody would see the difference.
framework::SchemaMap settingsBlock() {
  attrDescrs descriptions;
  framework::SchemaMap m;
  for (const WidgetSetting& row : widgetSettings()) {
    descriptions[row.key] = row.description;
    // The visit hands the row's member pointer to settingSchema, and its type decides whether the
    // attribute becomes a string, a number or a nested block.
    std::shared_ptr<Schema> kind = std::visit([](auto f) { return settingSchema(f); }, row.field);
    framework::ValidateFunc check = row.check;
    // A row's own check takes precedence and is not combined with the minimum. An unsigned row
    // that is given a check must therefore refuse negative numbers in that check itself.
    if (!check && std::holds_alternative<Field<uint64_t>>(row.field)) {
      check = validateIntMin(row.key, 0);
    }
    if (check) {
      // The check is set on a copy of the kind's schema, so type, default and optionality carry
      // over unchanged and only the validation differs.
      Schema checked = *kind;
      checked.ValidateFn = std::move(check);
      kind = attr(std::move(checked));
    }
    m[row.key] = std::move(kind);
  }
  return convertToHelperSchema(descriptions, m);
}

// Visits every row, not just the keys present in the element, so each setting's member gets
// assigned. widgetType must already be known, since it decides which of the restricted settings
// are put into the record.
void parseSettings(const Value::Map& e, const std::string& widgetType, Settings& s) {
  for (const WidgetSetting& row : widgetSettings()) {
    const bool sent = sentFor(row, widgetType);
    std::visit([&](auto f) { parseSetting(f, e, row.key, sent, s); }, row.field);
  }
}

// The result can lack keys: optional numbers and flags and the thresholds are left out when the
// record does not hold them. It has to go through withBlockDefaults before it is compared with a
// configured widget.
Value::Map settingsToState(const Settings& s) {
  Value::Map e;
  for (const WidgetSetting& row : widgetSettings()) {
    std::visit([&](auto f) { storeSetting(f, s, row.key, e); }, row.field);
  }
  return e;
}

// Goes through the table and not through the element's own keys. Keys without a row are ignored,
// and the text has the same order for every widget.
void appendSettings(std::string& out, const Value::Map& e) {
  for (const WidgetSetting& row : widgetSettings()) {
    std::visit([&](auto f) { hashSetting(f, out, at(e, row.key)); }, row.field);
  }
}

bool isFloat(const WidgetSetting& row) { return std::holds_alternative<Field<float>>(row.field); }

// A 32-bit float as the double of its shortest decimal form, so that a
// configured 0.1 reads back as 0.1 and not as 0.100000001490116.
double shortestDouble(float f) {
  // std::to_chars writes no terminator, so the last byte of the buffer is held back for it;
  // std::strtod below needs one.
  char buf[64];
  // Without a given precision std::to_chars produces the shortest text that reads back as the same
  // float. For the float nearest 0.1 this is "0.1", and parsing it as a double gives the number a
  // user would have written.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 1, f);
  if (ec != std::errc()) return static_cast<double>(f);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

// The float settings the working state holds, by widget identifier and key:
// the 64-bit values planned from the configuration (or read before).
using HeldFloats = std::map<std::pair<std::string, std::string>, double>;

// Widgets are a set and have no lasting position, so a value is found again by widget_id and
// setting name, as in ("w1", "threshold"). The result is a copy and stays usable after the widget
// attribute is overwritten.
HeldFloats heldFloats(const Value& widgets) {
  HeldFloats out;
  for (const Value::Map& w : blocks(widgets)) {
    for (const Value::Map& s : blocks(w, "settings")) {
      for (const WidgetSetting& row : widgetSettings()) {
        const Value& v = at(s, row.key);
        // An integer kind is accepted as well, so a float setting held as a whole number is not
        // passed over; AsFloat brings both kinds to a double.
        if (isFloat(row) && (v.kind() == Value::Kind::kFloat || v.kind() == Value::Kind::kInt)) {
          out[{text(w, "widget_id"), row.key}] = v.AsFloat();
        }
      }
    }
  }
  return out;
}

// Fills the keys that the record leaves out (optional values not held) with
// what the framework supplies for an unset attribute, so that a widget read
// back matches the configured one and plans show no change. A float the
// service's 32-bit record holds as the same number as the held one reads back
// as that held value, so planned, applied and read values agree.
Value withBlockDefaults(const Value& widget, const HeldFloats& held) {
  Value::Map w = widget.AsMap();
  Value::List settings;
  // Each settings element is taken by value because it is changed here; the completed copies are
  // gathered and replace the old list at the end.
  for (Value::Map s : blocks(w, "settings")) {
    for (const WidgetSetting& row : widgetSettings()) {
      // try_emplace adds a key only when it is missing, so a value from the service is never
      // replaced by a default. A text widget without range_high in its record gets 0, while a
      // gauge with 100 keeps 100.
      if (Value absent = std::visit([](auto f) { return unsetValue(f); }, row.field);
          !absent.IsNull()) {
        s.try_emplace(row.key, std::move(absent));
      }
      if (const Value& v = at(s, row.key); isFloat(row) && v.kind() == Value::Kind::kFloat) {
        // The number is copied out before the entry is assigned, because v refers to that same
        // entry in s.
        auto f = static_cast<float>(v.AsFloat());
        auto h = held.find({text(w, "widget_id"), row.key});
        // The held value is narrowed the way parseSetting narrowed it and compared as 32-bit
        // floats. A held 0.1 matches the service's float and comes back as exactly 0.1. If the
        // service now has 0.2, the comparison fails, 0.2 is stored and the change shows up in the
        // plan. On an import nothing is held and the shortest form is used.
        bool same = h != held.end() && static_cast<float>(h->second) == f;
        s[row.key] = Value(same ? h->second : shortestDouble(f));
      }
    }
    settings.push_back(Value(std::move(s)));
  }
  w["settings"] = Value(std::move(settings));
  return Value(std::move(w));
}

// The service keeps a grid layout's width and height, unsigned, and nothing
// else; a grid without cells holds no widget.
framework::Diagnostics validateGridLayout(const Value& v, const std::string&) {
  framework::Diagnostics d;
  // A value that is not a map has no keys to look at yet and is passed over without an error.
  if (v.kind() != Value::Kind::kMap) return d;
  for (const auto& [key, value] : v.AsMap()) {
    if (key != "width" && key != "height") {
      d.errors.push_back(qv::Errorf(
          "Invalid grid_layout key specified: %q: the service keeps only width and height", key));
    } else if (value.kind() == Value::Kind::kInt && value.AsInt() < 1) {
      d.errors.push_back(qv::Errorf(
          "Invalid grid_layout %s specified (%d): minimum value must be 1", key, value.AsInt()));
    }
  }
  // Both keys are demanded because dashboardRead writes both. With only width = 12 given, the
  // height read back would differ from the configuration at each plan. The errors are collected,
  // so an unknown key and a missing one are reported together.
  for (const char* key : {"width", "height"}) {
    if (!v.AsMap().count(key)) {
      d.errors.push_back(qv::Errorf("grid_layout must set %s: it is always read back", key));
    }
  }
  return d;
}

// A refusal when more than one block of name is given where the service
// keeps one; where names the enclosing block ("" at the top).
void keptOnce(framework::Diagnostics& d, const std::string& where, const char* name, size_t n) {
  // Zero blocks are no error here; whether a block must be given at all is left to the schema. For
  // two settings blocks the message starts: widget "w1": settings: 2 blocks given.
  if (n <= 1) return;
  d.errors.push_back(qv::Errorf("%s%s: %d blocks given, the service keeps one: give one %s block",
                                where, name, n, name));
}

// Blocks of which the service keeps one (the dashboard's options, a widget's
// settings and their thresholds): the others would be dropped and planned
// again at every plan. Settings that only one widget type sends: on any other
// they would be lost and read back unset at every plan. Blocks that may yet
// come to nothing, a type or a setting not known yet, wait for the plan.
framework::Diagnostics validateDashboard(const Value::Map& config) {
  framework::Diagnostics d;
  // Uses only the certain part of the count, so blocks whose number is still open are not held
  // against the configuration.
  auto written = [](const Value::Map& m, const char* name) {
    return framework::CountBlocks(at(m, name)).certain;
  };
  keptOnce(d, "", "options", written(config, "options"));
  // The service keeps a widget and a shared view by their identifiers: a
  // second one of one identifier would replace the first.
  auto once = [&d](const std::vector<Value::Map>& elements, const char* key, const char* at) {
    // The set is made anew for each call, so identifiers are compared only within one list. The
    // parameter at is the attribute the error is attached to, and inside this lambda it hides the
    // helper function of the same name.
    std::set<std::string> seen;
    for (const Value::Map& e : elements) {
      // Elements without an identifier, with an empty one or with one that is not yet a string are
      // skipped. Two shared views that both leave out shared_id therefore do not count as
      // duplicates.
      auto id = e.find(key);
      if (id == e.end() || id->second.kind() != Value::Kind::kString ||
          id->second.AsString().empty())
        continue;
      // insert reports false when the identifier is already there, so the first block passes and
      // each later one with the same identifier gets its own error.
      if (!seen.insert(id->second.AsString()).second) {
        addErrorAt(d, at,
                   qv::Errorf("%s: two blocks have the %s %q, and the service keeps one: give "
                              "each its own %s",
                              std::string(at) == "options" ? "options: access_configs" : at, key,
                              id->second.AsString(), key));
      }
    }
  };
  once(blocks(config, "widget"), "widget_id", "widget");
  // Shared views are compared within their own options block. A second options block is already
  // reported above and does not lead to further errors about identifiers here.
  for (const Value::Map& o : blocks(config, "options")) {
    once(blocks(o, "access_configs"), "shared_id", "options");
  }
  for (const Value::Map& w : blocks(config, "widget")) {
    // An unknown type is remembered separately from its text, so that the loop below can hold
    // back; otherwise an unknown type would be treated like one that sends none of the restricted
    // settings.
    const bool typeKnown = !at(w, "type").IsUnknown();
    const std::string type = text(w, "type");
    const std::string where = qv::Sprintf("widget %q: ", text(w, "widget_id"));
    keptOnce(d, where, "settings", written(w, "settings"));
    for (const Value::Map& settings : blocks(w, "settings")) {
      keptOnce(d, where, "thresholds", written(settings, "thresholds"));
      for (const WidgetSetting& row : widgetSettings()) {
        if (!typeKnown || sentFor(row, type)) continue;
        const Value& given = at(settings, row.key);
        // These values lose nothing when they are not sent: null and unknown carry no value yet,
        // and 0 and false are just what unsetValue fills in when the widget is read back. A
        // range_high of 100 on a widget of type "text" is refused, a range_high of 0 is not.
        bool kept = given.IsNull() || given.IsUnknown() ||
                    (given.kind() == Value::Kind::kBool && !given.AsBool()) ||
                    ((given.kind() == Value::Kind::kInt || given.kind() == Value::Kind::kFloat) &&
                     given.AsInt() == 0);
        if (!kept) {
          d.errors.push_back(
              qv::Errorf("widget %q of type %q: %s is sent only for %s widgets; remove it",
                         text(w, "widget_id"), type, row.key, row.onlyFor));
        }
      }
    }
  }
  return d;
}

}  // namespace

// Gives create and update the record they start from, with the defaults of api::NewDashboard in
// the members that ParseConfig does not set.
quorvaneDashboard newDashboard() { return wrapRecord<quorvaneDashboard>(api::NewDashboard()); }

// Fetches by CID and hands a failure on in the result; dashboardRead is the caller that turns the
// record into state.
qv::Result<quorvaneDashboard> loadDashboard(api::API& client, const std::string& cid) {
  return wrapFetched<quorvaneDashboard>(api::FetchDashboard(client, cid));
}

// Copies the configuration into this record and has no failing step of its own: the limits that
// its casts to unsigned and its loops depend on are checked beforehand by the schema and by
// validateDashboard. Members without an attribute keep what the record was created with, except
// Linkages.
qv::Status quorvaneDashboard::ParseConfig(framework::ResourceData* d) {
  // Starts from a present but empty list, which drops widgets that the record may have held before
  // and allows the push_back through the optional below.
  Widgets = std::vector<api::DashboardWidget>{};
  Widgets->reserve(1);
  Title = text(d, "title");
  Shared = flag(d, "shared");
  AccountDefault = flag(d, "account_default");
  // If the grid is not a map, the size in the record is left as it was and not set to 0.
  if (const Value grid = d->Get("grid_layout"); grid.kind() == Value::Kind::kMap) {
    GridLayout.Width = static_cast<uint64_t>(integer(grid.AsMap(), "width"));
    GridLayout.Height = static_cast<uint64_t>(integer(grid.AsMap(), "height"));
  }
  // The service has one options object, so the block is written straight into it. With several
  // blocks the last would win, which validateDashboard rules out.
  for (const Value::Map& o : blocks(d, "options")) {
    Options.FullscreenHideTitle = flag(o, "full_screen_hide_title");
    Options.HideGrid = flag(o, "hide_grid");
    Options.ScaleText = flag(o, "scale_text");
    Options.TextSize = static_cast<uint64_t>(integer(o, "text_size"));
    std::vector<api::DashboardAccessConfig> configs;
    for (const Value::Map& a : blocks(o, "access_configs")) {
      configs.push_back(api::DashboardAccessConfig{
          .BlackDash = flag(a, "black_dash"),
          .Enabled = flag(a, "enabled"),
          .Fullscreen = flag(a, "full_screen"),
          .FullscreenHideTitle = flag(a, "full_screen_hide_title"),
          .Nickname = text(a, "nick_name"),
          .ScaleText = flag(a, "scale_text"),
          .SharedID = text(a, "shared_id"),
          .TextSize = static_cast<uint64_t>(integer(a, "text_size")),
      });
    }
    Options.AccessConfigs = std::move(configs);
    // Linkages has no attribute in the schema, so it cannot come from the configuration; it is set
    // to an empty list whenever an options block is given, and dashboardRead does not store it.
    Options.Linkages = std::vector<std::vector<std::string>>{};
  }
  for (const Value::Map& w : blocks(d, "widget")) {
    api::DashboardWidget widget;
    widget.Active = flag(w, "active");
    widget.Height = static_cast<uint64_t>(integer(w, "height"));
    widget.Name = text(w, "name");
    widget.Origin = text(w, "origin");
    // Must be set before the settings are parsed below, because parseSettings receives it to
    // decide whether range_high, range_low and show_value go into the record.
    widget.Type = text(w, "type");
    widget.WidgetID = text(w, "widget_id");
    widget.Width = static_cast<uint64_t>(integer(w, "width"));
    // parseSettings assigns every setting on each pass, so a second settings block would overwrite
    // the first completely and not merge with it.
    for (const Value::Map& s : blocks(w, "settings"))
      parseSettings(s, widget.Type, widget.Settings);
    Widgets->push_back(std::move(widget));
  }
  return qv::Status::OK();
}

// Sends this record and takes over only the two identifiers that the service assigns, CID and
// UUID. On failure the status is returned and both members keep their earlier values.
qv::Status quorvaneDashboard::Create(api::API& client) {
  auto created = api::CreateDashboard(client, this);
  if (!created.ok()) return created.status();
  CID = created->CID;
  UUID = created->UUID;
  return qv::Status::OK();
}

// The text is a template: %s and {{err}} are placeholders to be filled in when the update fails,
// so both must survive a change of wording.
qv::Status quorvaneDashboard::Update(api::API& client) {
  return updateRecord(*this, client, api::UpdateDashboard,
                      "Unable to update dashboard %s: {{err}}");
}

// Gives one map per widget in the order of the record, each with exactly one settings block as the
// schema has it. The settings are still sparse and their floats still widened; dashboardRead
// passes each map through withBlockDefaults.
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

// Builds the text that the widget hash is taken from. The caller's list itself is sorted by
// widget_id, so two lists with the same widgets in different order give the same text and leave
// here in the same order.
std::string widgetsCanonicalText(Value::List& widgets) {
  auto id = [](const Value& v) {
    return v.kind() == Value::Kind::kMap ? text(v.AsMap(), "widget_id") : std::string();
  };
  // std::sort promises no order among equal keys, so the text is well defined only if the
  // identifiers differ, a rule that validateDashboard keeps for configured widgets. Elements that
  // are not maps count as having an empty identifier and come first.
  std::sort(widgets.begin(), widgets.end(),
            [&](const Value& a, const Value& b) { return id(a) < id(b); });
  std::string out;
  out.reserve(512);
  for (const Value::Map& m : blocks(Value(widgets))) {
    // The order of these calls is part of the hash. An active widget "cpu" of type "gauge" at
    // "a0", with height 16, width 4 and widget_id "w1", starts its text with
    // "true10cpua0gaugew14": the 16 appears as hexadecimal 10.
    appendFlag(out, at(m, "active"));
    appendNumber(out, at(m, "height"));
    appendText(out, at(m, "name"));
    appendText(out, at(m, "origin"));
    appendText(out, at(m, "type"));
    appendText(out, at(m, "widget_id"));
    appendNumber(out, at(m, "width"));
    std::vector<Value::Map> settings = blocks(m, "settings");
    // Only the first settings block counts, in line with the one block the service keeps; without
    // any block the text ends after the width.
    if (!settings.empty()) appendSettings(out, settings.front());
  }
  return out;
}

// Sorts the caller's list as a side effect, through widgetsCanonicalText. The cast brings the hash
// to int, so the result may be negative and serves for comparison only.
int hashWidgets(Value::List& widgets) {
  return static_cast<int>(framework::HashString(widgetsCanonicalText(widgets)));
}

// Builds the schema from the inside out: the shared views go into the options block, and options
// and widgets into the top level. A default given here should match what dashboardRead stores for
// an attribute that was left out, or the plan keeps showing a difference.
std::shared_ptr<framework::Resource> resourceDashboard() {
  framework::SchemaMap access = convertToHelperSchema(
      dashboardAccessConfigDescriptions(),
      {
          {"black_dash", attr({.Type = ValueType::kBool, .Optional = true, .Default = true})},
          {"enabled", attr({.Type = ValueType::kBool, .Optional = true, .Default = true})},
          {"full_screen", attr({.Type = ValueType::kBool, .Optional = true, .Default = true})},
          {"full_screen_hide_title",
           attr({.Type = ValueType::kBool, .Optional = true, .Default = true})},
          {"nick_name", attr({.Type = ValueType::kString, .Optional = true, .Default = ""})},
          {"scale_text", attr({.Type = ValueType::kBool, .Optional = true, .Default = true})},
          {"shared_id", attr({.Type = ValueType::kString, .Optional = true})},
          {"text_size", attr({.Type = ValueType::kInt,
                              .Optional = true,
                              .Default = 16,
                              .ValidateFn = validateIntMin("text_size", 0)})},
      });
  // The defaults differ from those of a shared view: here full_screen_hide_title is false and
  // text_size is 12, there they are true and 16. The minimum of 0 on text_size is needed because
  // the record holds it unsigned.
  framework::SchemaMap options = convertToHelperSchema(
      dashboardOptionsDescriptions(),
      {
          {"full_screen_hide_title",
           attr({.Type = ValueType::kBool, .Optional = true, .Default = false})},
          {"hide_grid", attr({.Type = ValueType::kBool, .Optional = true, .Default = false})},
          {"scale_text", attr({.Type = ValueType::kBool, .Optional = true, .Default = true})},
          {"text_size", attr({.Type = ValueType::kInt,
                              .Optional = true,
                              .Default = 12,
                              .ValidateFn = validateIntMin("text_size", 0)})},
          {"access_configs", setBlock({.Optional = true}, access)},
      });
  // Height and width must be at least 1, so a widget covers at least one cell. The origin pattern
  // takes one or more letters followed by digits: "a0" and "AB12" pass, "0a" and "a" do not. It
  // does not compare the cell with the size of the grid.
  framework::SchemaMap widget = convertToHelperSchema(
      dashboardWidgetDescriptions(),
      {
          {"active", attr({.Type = ValueType::kBool, .Optional = true, .Default = true})},
          {"height", attr({.Type = ValueType::kInt,
                           .Required = true,
                           .ValidateFn = validateIntMin("height", 1)})},
          {"name", attr({.Type = ValueType::kString, .Required = true})},
          {"origin", attr({.Type = ValueType::kString,
                           .Required = true,
                           .ValidateFn = validateRegexp(
                               "origin", "^[A-Za-z]+[0-9]+$",
                               "a column letter and a row number, the widget's top left cell "
                               "(\"a0\")")})},
          {"settings", setBlock({.Required = true}, settingsBlock())},
          {"type", attr({.Type = ValueType::kString, .Required = true})},
          {"widget_id", attr({.Type = ValueType::kString, .Required = true})},
          {"width", attr({.Type = ValueType::kInt,
                          .Required = true,
                          .ValidateFn = validateIntMin("width", 1)})},
      });
  // The title's sameTrimmed comparison belongs with the trimmed title that dashboardRead stores: "
  // Web " in the configuration and "Web" in state count as equal. The options and widget blocks
  // are required, and validateDashboard adds the rules that span several attributes. An import
  // starts with just the identifier, from which dashboardRead loads everything else.
  return std::make_shared<framework::Resource>(framework::Resource{
      .Schema = convertToHelperSchema(
          dashboardDescriptions(),
          {
              {"title",
               attr({.Type = ValueType::kString, .Required = true, .Equivalent = sameTrimmed})},
              {"uuid", computed(ValueType::kString)},
              {"shared", attr({.Type = ValueType::kBool, .Optional = true, .Default = false})},
              {"account_default",
               attr({.Type = ValueType::kBool, .Optional = true, .Default = false})},
              {"grid_layout", attr({.Type = ValueType::kMap,
                                    .Required = true,
                                    .Elem = framework::NewSchema({.Type = ValueType::kInt}),
                                    .ValidateFn = validateGridLayout})},
              {"options", setBlock({.Required = true}, options)},
              {"widget", setBlock({.Required = true, .MinItems = 1}, widget)},
          }),
      .Create = dashboardCreate,
      .Read = dashboardRead,
      .Update = dashboardUpdate,
      .Delete = dashboardDelete,
      .Exists = dashboardExists,
      .Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough()),
      .ValidateConfigFn = validateDashboard,
      .Description =
          "A dashboard: widgets (graphs, gauges, alert lists, texts) laid out on a grid.",
  });
}

// Passes an empty record for the configuration and dashboardRead as the reader, so the state after
// a create takes the same form as after a refresh.
qv::Status dashboardCreate(framework::ResourceData* d, const framework::Meta& meta) {
  return createObject(d, meta, newDashboard(), "dashboard", dashboardRead);
}

// Fetches the dashboard by the resource's id and rewrites every attribute from it. A failure to
// get the client or the record returns before anything is written, so state then stays as it was.
qv::Status dashboardRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  QV_ASSIGN_OR_RETURN(quorvaneDashboard db, loadDashboard(*client, d->Id()));
  d->SetId(db.CID);
  // Stored as one block per widget, so an import fills the widgets and a
  // refresh shows changes made at the service.
  const HeldFloats held = heldFloats(d->Get("widget"));
  // The widgets are completed one by one against the held floats, so that state matches the
  // configured elements when nothing changed at the service. An absent list in the record is read
  // as no widgets.
  Value::List widgets;
  for (const Value& w :
       dashboardWidgetsToState(db.Widgets.value_or(std::vector<api::DashboardWidget>{}))) {
    widgets.push_back(withBlockDefaults(w, held));
  }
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
  // Collects the outcome of the writes below, which are not checked one at a time; the status
  // returned at the end speaks for all of them.
  stateWriter state(d, "Unable to store dashboard %q attribute: {{err}}");
  // This replaces the attribute that heldFloats read from, so the held values must have been taken
  // before this point; afterwards the configured 64-bit numbers could no longer be told from the
  // service's.
  state.Set("widget", Value(std::move(widgets)));
  // Exactly one options block is written, also when the service has only its default options, in
  // line with the single block that the configuration may give.
  state.Set("options", Value(Value::List{Value(Value::Map{
                           {"full_screen_hide_title", Value(db.Options.FullscreenHideTitle)},
                           {"hide_grid", Value(db.Options.HideGrid)},
                           {"scale_text", Value(db.Options.ScaleText)},
                           {"text_size", Value(static_cast<int64_t>(db.Options.TextSize))},
                           {"access_configs", Value(std::move(access))},
                       })}));
  // Both keys are written each time, the counterpart to validateGridLayout demanding both. The
  // record's unsigned sizes are cast to the signed integers that state values hold.
  state.Set("grid_layout",
            Value(Value::Map{{"width", Value(static_cast<int64_t>(db.GridLayout.Width))},
                             {"height", Value(static_cast<int64_t>(db.GridLayout.Height))}}));
  state.Set("account_default", db.AccountDefault);
  state.Set("shared", db.Shared);
  // Trimmed, the form the title reads back in; the framework keeps a written
  // title that differs only in its surrounding blanks.
  state.Set("title", suppressWhitespace(Value(db.Title)));
  state.Set("uuid", db.UUID);
  return state.status();
}

// Starts from a new record and not from the one at the service, so what is sent comes from the
// configuration and the defaults of api::NewDashboard, not from changes made elsewhere.
qv::Status dashboardUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  return updateObject(d, meta, newDashboard(), "dashboard", dashboardRead);
}

// Needs no record: the delete call goes by the CID, which dashboardRead keeps as the resource's
// id.
qv::Status dashboardDelete(framework::ResourceData* d, const framework::Meta& meta) {
  return deleteObject(d, meta, api::DeleteDashboardByCID, "dashboard");
}

// Uses the plain fetch and not loadDashboard, as only the presence of the dashboard matters here
// and its content is not used.
qv::Result<bool> dashboardExists(framework::ResourceData* d, const framework::Meta& meta) {
  return objectExists(d, meta, api::FetchDashboard);
}

}  // namespace quorvane
