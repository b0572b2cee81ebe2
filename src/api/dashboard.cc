/*
 * Describes dashboards, their widgets and all nested settings as JSON field tables, and runs the
 * dashboard operations on "/dashboard". The tables nest as the records do: a dashboard holds
 * widgets, a widget holds one settings record, and that record holds optional parts that belong to
 * particular widget types. What gets sent depends on the flag of each entry, so adding or removing
 * kOmitEmpty changes the request body. Operations go through the generic endpoint templates with
 * one shared Kind, which differs from the other resources' Kinds in three of its message texts.
 */
#include "api/dashboard.h"

namespace api {

using json::kOmitEmpty;
using json::Member;

// Each table is a function-local static: the language builds it once, on the first call, even when
// several threads arrive together, and the returned reference stays valid afterwards. Entries pair
// a JSON key with a member pointer, so renaming a C++ member leaves the JSON unchanged as long as
// the key string is kept.
const json::Fields<DashboardGridLayout>& DashboardGridLayout::JSONFields() {
  using R = DashboardGridLayout;
  // Both sizes are written even when zero: an untouched layout goes out with height 0 and width 0.
  static const json::Fields<R> f{
      Member("height", &R::Height),
      Member("width", &R::Width),
  };
  return f;
}

const json::Fields<DashboardAccessConfig>& DashboardAccessConfig::JSONFields() {
  using R = DashboardAccessConfig;
  // No entry has an omit flag, so an access configuration is sent in full, with false, 0 and ""
  // included. Adding kOmitEmpty here would make a switched-off option vanish from the request
  // instead of being sent as false.
  static const json::Fields<R> f{
      Member("black_dash", &R::BlackDash),
      Member("enabled", &R::Enabled),
      Member("fullscreen", &R::Fullscreen),
      Member("fullscreen_hide_title", &R::FullscreenHideTitle),
      Member("nickname", &R::Nickname),
      Member("scale_text", &R::ScaleText),
      Member("shared_id", &R::SharedID),
      Member("text_size", &R::TextSize),
  };
  return f;
}

const json::Fields<DashboardOptions>& DashboardOptions::JSONFields() {
  using R = DashboardOptions;
  // As with the access configurations, every option is written whatever its value.
  // "fullscreen_hide_title", "scale_text" and "text_size" also occur in each access configuration;
  // the two levels are separate members and setting one does not touch the other.
  static const json::Fields<R> f{
      Member("access_configs", &R::AccessConfigs),
      Member("fullscreen_hide_title", &R::FullscreenHideTitle),
      Member("hide_grid", &R::HideGrid),
      Member("linkages", &R::Linkages),
      Member("scale_text", &R::ScaleText),
      Member("text_size", &R::TextSize),
  };
  return f;
}

const json::Fields<ChartTextWidgetDatapoint>& ChartTextWidgetDatapoint::JSONFields() {
  using R = ChartTextWidgetDatapoint;
  // "label" and "_label" are two different keys, held in Label and Label2. Keep the pairing:
  // swapping the pointers would still compile, as both are strings, and would exchange the two
  // texts.
  static const json::Fields<R> f{
      Member("account_id", &R::AccountID, kOmitEmpty),
      Member("_check_id", &R::CheckID, kOmitEmpty),
      Member("cluster_id", &R::ClusterID, kOmitEmpty),
      Member("_cluster_title", &R::ClusterTitle, kOmitEmpty),
      Member("label", &R::Label, kOmitEmpty),
      Member("_label", &R::Label2, kOmitEmpty),
      Member("metric", &R::Metric, kOmitEmpty),
      Member("_metric_type", &R::MetricType, kOmitEmpty),
      Member("numeric_only", &R::NumericOnly, kOmitEmpty),
  };
  return f;
}

const json::Fields<ChartWidgetDefinitionLegend>& ChartWidgetDefinitionLegend::JSONFields() {
  using R = ChartWidgetDefinitionLegend;
  // Both entries are omitted when empty, so a legend with nothing set becomes {}, and Show = false
  // leaves no "show" key.
  static const json::Fields<R> f{
      Member("show", &R::Show, kOmitEmpty),
      Member("type", &R::Type, kOmitEmpty),
  };
  return f;
}

const json::Fields<ChartWidgetWedgeLabels>& ChartWidgetWedgeLabels::JSONFields() {
  using R = ChartWidgetWedgeLabels;
  static const json::Fields<R> f{
      Member("on_chart", &R::OnChart, kOmitEmpty),
      Member("tooltips", &R::ToolTips, kOmitEmpty),
  };
  return f;
}

const json::Fields<ChartWidgetWedgeValues>& ChartWidgetWedgeValues::JSONFields() {
  using R = ChartWidgetWedgeValues;
  static const json::Fields<R> f{
      Member("angle", &R::Angle, kOmitEmpty),
      Member("color", &R::Color, kOmitEmpty),
      Member("show", &R::Show, kOmitEmpty),
  };
  return f;
}

const json::Fields<ChartWidgtDefinition>& ChartWidgtDefinition::JSONFields() {
  using R = ChartWidgtDefinition;
  // Legend, WedgeLabels and WedgeValues are plain members without a flag, so a present definition
  // carries all three keys. With nothing set, the definition holds just "legend", "wedge_labels"
  // and "wedge_values", each as {}, since everything inside those three is omitted when empty.
  static const json::Fields<R> f{
      Member("datasource", &R::Datasource, kOmitEmpty),
      Member("derive", &R::Derive, kOmitEmpty),
      Member("disable_autoformat", &R::DisableAutoformat, kOmitEmpty),
      Member("formula", &R::Formula, kOmitEmpty),
      Member("legend", &R::Legend),
      Member("period", &R::Period, kOmitEmpty),
      Member("pop_onhover", &R::PopOnHover, kOmitEmpty),
      Member("wedge_labels", &R::WedgeLabels),
      Member("wedge_values", &R::WedgeValues),
  };
  return f;
}

const json::Fields<ForecastGaugeWidgetThresholds>& ForecastGaugeWidgetThresholds::JSONFields() {
  using R = ForecastGaugeWidgetThresholds;
  // Only Flip lacks the flag. With kOmitEmpty on it too, a present but untouched record would
  // shrink to {} and no longer state the flip value.
  static const json::Fields<R> f{
      Member("colors", &R::Colors, kOmitEmpty),
      Member("flip", &R::Flip),
      Member("values", &R::Values, kOmitEmpty),
  };
  return f;
}

const json::Fields<StateWidgetBadRulesSettings>& StateWidgetBadRulesSettings::JSONFields() {
  using R = StateWidgetBadRulesSettings;
  static const json::Fields<R> f{
      Member("value", &R::Value, kOmitEmpty),
      Member("criterion", &R::Criterion, kOmitEmpty),
      Member("color", &R::Color, kOmitEmpty),
  };
  return f;
}

const json::Fields<StatusWidgetAgentStatusSettings>& StatusWidgetAgentStatusSettings::JSONFields() {
  using R = StatusWidgetAgentStatusSettings;
  // Every entry is omitted when empty, so a present record with nothing set goes out as {}. The
  // enclosing settings record holds it as an optional, which is how {} and no key at all are told
  // apart.
  static const json::Fields<R> f{
      Member("search", &R::Search, kOmitEmpty),
      Member("show_agent_types", &R::ShowAgentTypes, kOmitEmpty),
      Member("show_contact", &R::ShowContact, kOmitEmpty),
      Member("show_feeds", &R::ShowFeeds, kOmitEmpty),
      Member("show_setup", &R::ShowSetup, kOmitEmpty),
      Member("show_skew", &R::ShowSkew, kOmitEmpty),
      Member("show_updates", &R::ShowUpdates, kOmitEmpty),
  };
  return f;
}

const json::Fields<StatusWidgetHostStatusSettings>& StatusWidgetHostStatusSettings::JSONFields() {
  using R = StatusWidgetHostStatusSettings;
  // "layout_style", "search" and "tag_filter_set" exist here and in the enclosing widget settings
  // as well. They are written at different levels of the JSON, so a value set on the outer record
  // does not appear inside this one.
  static const json::Fields<R> f{
      Member("layout_style", &R::LayoutStyle, kOmitEmpty),
      Member("search", &R::Search, kOmitEmpty),
      Member("sort_by", &R::SortBy, kOmitEmpty),
      Member("tag_filter_set", &R::TagFilterSet, kOmitEmpty),
  };
  return f;
}

// Every member is left out when empty; the optional ones (an optional scalar or
// record) are left out only when absent.
const json::Fields<DashboardWidgetSettings>& DashboardWidgetSettings::JSONFields() {
  using R = DashboardWidgetSettings;
  // The member's type decides what a zero means. RangeLow is an optional, so RangeLow = 0 is sent
  // as "range_low":0, while Limit is a plain number, so Limit = 0 sends no key. In the same way
  // ShowValue = false is sent but Autoformat = false is not. Changing a member between plain and
  // optional therefore changes the request even though this table stays the same. Note also that
  // "graph_id" is held in GraphUUID.
  static const json::Fields<R> f{
      Member("account_id", &R::AccountID, kOmitEmpty),
      Member("acknowledged", &R::Acknowledged, kOmitEmpty),
      Member("agent_status_settings", &R::AgentStatusSettings, kOmitEmpty),
      Member("algorithm", &R::Algorithm, kOmitEmpty),
      Member("autoformat", &R::Autoformat, kOmitEmpty),
      Member("bad_rules", &R::BadRules, kOmitEmpty),
      Member("body_format", &R::BodyFormat, kOmitEmpty),
      Member("vorn", &R::Vorn, kOmitEmpty),
      Member("chart_type", &R::ChartType, kOmitEmpty),
      Member("check_uuid", &R::CheckUUID, kOmitEmpty),
      Member("cleared", &R::Cleared, kOmitEmpty),
      Member("cluster_id", &R::ClusterID, kOmitEmpty),
      Member("cluster_name", &R::ClusterName, kOmitEmpty),
      Member("contact_groups", &R::ContactGroups, kOmitEmpty),
      Member("content_type", &R::ContentType, kOmitEmpty),
      Member("datapoints", &R::Datapoints, kOmitEmpty),
      Member("date_window", &R::DateWindow, kOmitEmpty),
      Member("definition", &R::Definition, kOmitEmpty),
      Member("dependents", &R::Dependents, kOmitEmpty),
      Member("disable_autoformat", &R::DisableAutoformat, kOmitEmpty),
      Member("display", &R::Display, kOmitEmpty),
      Member("display_markup", &R::DisplayMarkup, kOmitEmpty),
      Member("format", &R::Format, kOmitEmpty),
      Member("formula", &R::Formula, kOmitEmpty),
      Member("good_color", &R::GoodColor, kOmitEmpty),
      Member("graph_id", &R::GraphUUID, kOmitEmpty),
      Member("hide_xaxis", &R::HideXAxis, kOmitEmpty),
      Member("hide_yaxis", &R::HideYAxis, kOmitEmpty),
      Member("host_status_settings", &R::HostStatusSettings, kOmitEmpty),
      Member("key_inline", &R::KeyInline, kOmitEmpty),
      Member("key_loc", &R::KeyLoc, kOmitEmpty),
      Member("key_size", &R::KeySize, kOmitEmpty),
      Member("key_wrap", &R::KeyWrap, kOmitEmpty),
      Member("label", &R::Label, kOmitEmpty),
      Member("layout", &R::Layout, kOmitEmpty),
      Member("layout_style", &R::LayoutStyle, kOmitEmpty),
      Member("limit", &R::Limit, kOmitEmpty),
      Member("link_url", &R::LinkUrl, kOmitEmpty),
      Member("maintenance", &R::Maintenance, kOmitEmpty),
      Member("markup", &R::Markup, kOmitEmpty),
      Member("metric_display_name", &R::MetricDisplayName, kOmitEmpty),
      Member("metric_name", &R::MetricName, kOmitEmpty),
      Member("metric_type", &R::MetricType, kOmitEmpty),
      Member("min_age", &R::MinAge, kOmitEmpty),
      Member("off_hours", &R::OffHours, kOmitEmpty),
      Member("overlay_set_id", &R::OverlaySetID, kOmitEmpty),
      Member("period", &R::Period, kOmitEmpty),
      Member("range_high", &R::RangeHigh, kOmitEmpty),
      Member("range_low", &R::RangeLow, kOmitEmpty),
      Member("realtime", &R::Realtime, kOmitEmpty),
      Member("resource_limit", &R::ResourceLimit, kOmitEmpty),
      Member("resource_usage", &R::ResourceUsage, kOmitEmpty),
      Member("search", &R::Search, kOmitEmpty),
      Member("severity", &R::Severity, kOmitEmpty),
      Member("show_flags", &R::ShowFlags, kOmitEmpty),
      Member("show_value", &R::ShowValue, kOmitEmpty),
      Member("size", &R::Size, kOmitEmpty),
      Member("text_align", &R::TextAlign, kOmitEmpty),
      Member("tag_filter_set", &R::TagFilterSet, kOmitEmpty),
      Member("threshold", &R::Threshold, kOmitEmpty),
      Member("thresholds", &R::Thresholds, kOmitEmpty),
      Member("time_window", &R::TimeWindow, kOmitEmpty),
      Member("title", &R::Title, kOmitEmpty),
      Member("title_format", &R::TitleFormat, kOmitEmpty),
      Member("trend", &R::Trend, kOmitEmpty),
      Member("type", &R::Type, kOmitEmpty),
      Member("use_default", &R::UseDefault, kOmitEmpty),
      Member("value_type", &R::ValueType, kOmitEmpty),
      Member("weekdays", &R::WeekDays, kOmitEmpty),
  };
  return f;
}

const json::Fields<DashboardWidget>& DashboardWidget::JSONFields() {
  using R = DashboardWidget;
  // No entry has a flag, so each widget sends all eight keys. Settings is a plain member whose own
  // entries are all omitted when empty, so a widget without settings still sends "settings":{}.
  static const json::Fields<R> f{
      Member("active", &R::Active),      Member("height", &R::Height),     Member("name", &R::Name),
      Member("origin", &R::Origin),      Member("settings", &R::Settings), Member("type", &R::Type),
      Member("widget_id", &R::WidgetID), Member("width", &R::Width),
  };
  return f;
}

const json::Fields<Dashboard>& Dashboard::JSONFields() {
  using R = Dashboard;
  // The keys that begin with "_" are omitted when empty, so a newly built dashboard does not send
  // an empty CID or zero timestamps. The rest are written regardless: AccountDefault = false and
  // Shared = false reach the service as false.
  static const json::Fields<R> f{
      Member("account_default", &R::AccountDefault),
      Member("_active", &R::Active, kOmitEmpty),
      Member("_cid", &R::CID, kOmitEmpty),
      Member("_created", &R::Created, kOmitEmpty),
      Member("_created_by", &R::CreatedBy, kOmitEmpty),
      Member("grid_layout", &R::GridLayout),
      Member("_last_modified", &R::LastModified, kOmitEmpty),
      Member("options", &R::Options),
      Member("shared", &R::Shared),
      Member("title", &R::Title),
      Member("_dashboard_uuid", &R::UUID, kOmitEmpty),
      Member("widgets", &R::Widgets),
  };
  return f;
}

const Kind& DashboardKind() {
  // The lambda runs once, during the first call, so the Kind can be adjusted while still a local
  // variable and is const from then on. No later caller can see it half set up.
  static const Kind k = [] {
    // Family must come first: it returns a whole Kind, and the three assignments below then
    // replace single texts in it. Texts not assigned here stay as Family made them.
    Kind k = Kind::Family("dashboard", "dashboards", "/dashboard");
    // These strings must match the wording given in the header letter for letter, including its
    // unusual spelling, because callers may compare against them.
    k.fetch_context = "fetching dashobard";
    k.update_context = "updating dashobard";
    k.search_parse = "parsing dashobards";
    return k;
  }();
  return k;
}

Result<Dashboard> FetchDashboard(API& a, const CIDType& cid) {
  // Dashboard is named explicitly since neither the CID nor the Kind tells the template which
  // record to decode into.
  return endpoint::Fetch<Dashboard>(a, DashboardKind(), cid);
}

Result<std::vector<Dashboard>> FetchDashboards(API& a) {
  return endpoint::FetchAll<Dashboard>(a, DashboardKind());
}

Result<Dashboard> UpdateDashboard(API& a, const Dashboard* cfg) {
  // The template deduces Dashboard from cfg. The pointer goes on unchecked and the record is
  // const, so the result is a separate Dashboard and the caller's copy keeps its old values.
  return endpoint::Update(a, DashboardKind(), cfg);
}

Result<Dashboard> CreateDashboard(API& a, const Dashboard* cfg) {
  return endpoint::Create(a, DashboardKind(), cfg);
}

Result<bool> DeleteDashboard(API& a, const Dashboard* cfg) {
  // Takes a whole record; DeleteDashboardByCID serves callers that hold just the CID. Success
  // carries a bool, and failure comes back as a Status instead.
  return endpoint::Delete(a, DashboardKind(), cfg);
}

Result<bool> DeleteDashboardByCID(API& a, const CIDType& cid) {
  return endpoint::DeleteByCID(a, DashboardKind(), cid);
}

Result<std::vector<Dashboard>> SearchDashboards(API& a, const SearchQueryType* query,
                                                const SearchFilterType* filter) {
  // Both pointers are handed on as they are, so the handling of a missing query or filter lies in
  // the endpoint template and is the same for every resource that uses it.
  return endpoint::Search<Dashboard>(a, DashboardKind(), query, filter);
}

// Unlike NewCheckBundle and NewContactGroup, this sets no defaults and makes no list present.
// Widgets is absent, so a caller must assign or emplace it before adding the first widget. Numbers
// start at 0 and flags at false through the member initializers.
Dashboard NewDashboard() { return Dashboard{}; }

}  // namespace api
