// Dashboards: a grid of widgets with display options and access settings.
// Records, their JSON form and the endpoint operations on "/dashboard".
//
// One widget-settings record serves every widget type. Its optional members
// (range bounds, show-value flag, nested settings) are sent whenever present,
// 0, false and {} included.
//
// Records are plain values; the operations return new records and never change
// the one given. Every failure comes back as a Status and no record with it.
// The operations keep no state and may run at once on one API.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

struct DashboardGridLayout {
  uint64_t Height = 0;
  uint64_t Width = 0;
  static const json::Fields<DashboardGridLayout>& JSONFields();
};

struct DashboardAccessConfig {
  bool BlackDash = false;
  bool Enabled = false;
  bool Fullscreen = false;
  bool FullscreenHideTitle = false;
  std::string Nickname;
  bool ScaleText = false;
  std::string SharedID;
  uint64_t TextSize = 0;
  static const json::Fields<DashboardAccessConfig>& JSONFields();
};

struct DashboardOptions {
  std::optional<std::vector<DashboardAccessConfig>> AccessConfigs;
  bool FullscreenHideTitle = false;
  bool HideGrid = false;
  std::optional<std::vector<std::vector<std::string>>> Linkages;
  bool ScaleText = false;
  uint64_t TextSize = 0;
  static const json::Fields<DashboardOptions>& JSONFields();
};

struct ChartTextWidgetDatapoint {
  std::string AccountID;
  uint64_t CheckID = 0;
  uint64_t ClusterID = 0;
  std::string ClusterTitle;
  std::string Label;
  std::string Label2;
  std::string Metric;
  std::string MetricType;
  bool NumericOnly = false;
  static const json::Fields<ChartTextWidgetDatapoint>& JSONFields();
};

struct ChartWidgetDefinitionLegend {
  bool Show = false;
  std::string Type;
  static const json::Fields<ChartWidgetDefinitionLegend>& JSONFields();
};

struct ChartWidgetWedgeLabels {
  bool OnChart = false;
  bool ToolTips = false;
  static const json::Fields<ChartWidgetWedgeLabels>& JSONFields();
};

struct ChartWidgetWedgeValues {
  std::string Angle;
  std::string Color;
  bool Show = false;
  static const json::Fields<ChartWidgetWedgeValues>& JSONFields();
};

// Spelled Widgt on purpose: the name is used as it stands.
struct ChartWidgtDefinition {
  std::string Datasource;
  std::string Derive;
  bool DisableAutoformat = false;
  std::string Formula;
  ChartWidgetDefinitionLegend Legend;
  uint64_t Period = 0;
  bool PopOnHover = false;
  ChartWidgetWedgeLabels WedgeLabels;
  ChartWidgetWedgeValues WedgeValues;
  static const json::Fields<ChartWidgtDefinition>& JSONFields();
};

// A present record with nothing set goes out as {"flip":false}.
struct ForecastGaugeWidgetThresholds {
  std::optional<std::vector<std::string>> Colors;
  bool Flip = false;
  std::optional<std::vector<std::string>> Values;
  static const json::Fields<ForecastGaugeWidgetThresholds>& JSONFields();
};

struct StateWidgetBadRulesSettings {
  std::string Value;
  std::string Criterion;
  std::string Color;
  static const json::Fields<StateWidgetBadRulesSettings>& JSONFields();
};

struct StatusWidgetAgentStatusSettings {
  std::string Search;
  std::string ShowAgentTypes;
  bool ShowContact = false;
  bool ShowFeeds = false;
  bool ShowSetup = false;
  bool ShowSkew = false;
  bool ShowUpdates = false;
  static const json::Fields<StatusWidgetAgentStatusSettings>& JSONFields();
};

struct StatusWidgetHostStatusSettings {
  std::string LayoutStyle;
  std::string Search;
  std::string SortBy;
  std::optional<std::vector<std::string>> TagFilterSet;
  static const json::Fields<StatusWidgetHostStatusSettings>& JSONFields();
};

struct DashboardWidgetSettings {
  std::string AccountID;
  std::string Acknowledged;
  std::optional<StatusWidgetAgentStatusSettings> AgentStatusSettings;
  std::string Algorithm;
  bool Autoformat = false;
  std::optional<std::vector<StateWidgetBadRulesSettings>> BadRules;
  std::string BodyFormat;
  std::string Vorn;  // a query in the service's query language
  std::string ChartType;
  std::string CheckUUID;
  std::string Cleared;
  uint64_t ClusterID = 0;
  std::string ClusterName;
  std::optional<std::vector<uint64_t>> ContactGroups;
  std::string ContentType;
  std::optional<std::vector<ChartTextWidgetDatapoint>> Datapoints;
  std::string DateWindow;
  std::optional<ChartWidgtDefinition> Definition;
  std::string Dependents;
  bool DisableAutoformat = false;
  std::string Display;
  std::string DisplayMarkup;
  std::string Format;
  std::string Formula;
  std::string GoodColor;
  std::string GraphUUID;  // travels as "graph_id"
  bool HideXAxis = false;
  bool HideYAxis = false;
  std::optional<StatusWidgetHostStatusSettings> HostStatusSettings;
  bool KeyInline = false;
  std::string KeyLoc;
  uint64_t KeySize = 0;
  bool KeyWrap = false;
  std::string Label;
  std::string Layout;
  std::string LayoutStyle;
  uint64_t Limit = 0;
  std::string LinkUrl;
  std::string Maintenance;
  std::string Markup;
  std::string MetricDisplayName;
  std::string MetricName;
  std::string MetricType;
  std::string MinAge;
  std::optional<std::vector<uint64_t>> OffHours;
  std::string OverlaySetID;
  uint64_t Period = 0;
  std::optional<int64_t> RangeHigh;
  std::optional<int64_t> RangeLow;
  bool Realtime = false;
  std::string ResourceLimit;
  std::string ResourceUsage;
  std::string Search;
  std::string Severity;
  bool ShowFlags = false;
  std::optional<bool> ShowValue;
  std::string Size;
  std::string TextAlign;
  std::optional<std::vector<std::string>> TagFilterSet;
  float Threshold = 0;  // shortest form that reads back as the same 32-bit value
  std::optional<ForecastGaugeWidgetThresholds> Thresholds;
  std::string TimeWindow;
  std::string Title;
  std::string TitleFormat;
  std::string Trend;
  std::string Type;
  bool UseDefault = false;
  std::string ValueType;
  std::optional<std::vector<std::string>> WeekDays;
  static const json::Fields<DashboardWidgetSettings>& JSONFields();
};

struct DashboardWidget {
  bool Active = false;
  uint64_t Height = 0;
  std::string Name;
  std::string Origin;
  DashboardWidgetSettings Settings;
  std::string Type;
  std::string WidgetID;
  uint64_t Width = 0;
  static const json::Fields<DashboardWidget>& JSONFields();
};

struct Dashboard {
  bool AccountDefault = false;
  bool Active = false;
  std::string CID;
  uint64_t Created = 0;
  std::string CreatedBy;
  DashboardGridLayout GridLayout;
  uint64_t LastModified = 0;
  DashboardOptions Options;
  bool Shared = false;
  std::string Title;
  std::string UUID;
  std::optional<std::vector<DashboardWidget>> Widgets;
  static const json::Fields<Dashboard>& JSONFields();
};

// Fetch and update failures read "fetching dashobard" and "updating dashobard",
// a failed search decode "parsing dashobards"; the texts are kept as they have
// always read, since callers may match on them.
const Kind& DashboardKind();

Result<Dashboard> FetchDashboard(API& a, const CIDType& cid);
Result<std::vector<Dashboard>> FetchDashboards(API& a);
Result<Dashboard> UpdateDashboard(API& a, const Dashboard* cfg);
Result<Dashboard> CreateDashboard(API& a, const Dashboard* cfg);
Result<bool> DeleteDashboard(API& a, const Dashboard* cfg);
Result<bool> DeleteDashboardByCID(API& a, const CIDType& cid);
Result<std::vector<Dashboard>> SearchDashboards(API& a, const SearchQueryType* query,
                                                const SearchFilterType* filter);

// Every field empty or absent.
Dashboard NewDashboard();

}  // namespace api
