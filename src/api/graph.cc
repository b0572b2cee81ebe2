/*
 * Binds the graph records to their JSON member names and runs the shared endpoint templates with
 * the graph kind. Each JSONFields table pairs a member name with a field and flags that decide
 * what happens when the field holds nothing; without a flag the member is written regardless, an
 * absent optional as null. The tables and the Kind are function-local statics, built on first use
 * and then shared by reference, which C++ makes safe when several threads arrive at once. The
 * operations hand GraphKind() to the templates, which encode and decode through these tables.
 */
#include "api/graph.h"

namespace api {

using json::kOmitAbsent;
using json::kOmitEmpty;
using json::kString;
using json::Member;

// Here "title" is a bool, unlike the text member of the same name in Graph and the overlay
// records.
const json::Fields<GraphAccessKey>& GraphAccessKey::JSONFields() {
  using R = GraphAccessKey;
  static const json::Fields<R> f{
      Member("active", &R::Active, kOmitEmpty),
      Member("height", &R::Height, kOmitEmpty),
      Member("key", &R::Key, kOmitEmpty),
      Member("legend", &R::Legend, kOmitEmpty),
      Member("lock_date", &R::LockDate, kOmitEmpty),
      Member("lock_mode", &R::LockMode, kOmitEmpty),
      Member("lock_range_end", &R::LockRangeEnd, kOmitEmpty),
      Member("lock_range_start", &R::LockRangeStart, kOmitEmpty),
      Member("lock_show_times", &R::LockShowTimes, kOmitEmpty),
      Member("lock_zoom", &R::LockZoom, kOmitEmpty),
      Member("nickname", &R::Nickname, kOmitEmpty),
      Member("title", &R::Title, kOmitEmpty),
      Member("width", &R::Width, kOmitEmpty),
      Member("x_labels", &R::XLabels, kOmitEmpty),
      Member("y_labels", &R::YLabels, kOmitEmpty),
  };
  return f;
}

// No member has a flag, so a composite goes out with its full set of members: an unset stack or
// formula as null, an empty name as "".
const json::Fields<GraphComposite>& GraphComposite::JSONFields() {
  using R = GraphComposite;
  static const json::Fields<R> f{
      Member("axis", &R::Axis),
      Member("color", &R::Color),
      Member("data_formula", &R::DataFormula),
      Member("hidden", &R::Hidden),
      Member("legend_formula", &R::LegendFormula),
      Member("name", &R::Name),
      Member("stack", &R::Stack),
  };
  return f;
}

// Unset optionals fall into two groups: alpha, vorn, color and derive disappear from the output,
// while data_formula, legend_formula, search and stack are sent as null. Moving a field from one
// group to the other changes what the service receives.
const json::Fields<GraphDatapoint>& GraphDatapoint::JSONFields() {
  using R = GraphDatapoint;
  static const json::Fields<R> f{
      Member("alpha", &R::Alpha, kOmitAbsent),
      Member("axis", &R::Axis, kOmitEmpty),
      Member("vorn", &R::VORN, kOmitAbsent),
      Member("check_id", &R::CheckID, kOmitEmpty),
      Member("color", &R::Color, kOmitAbsent),
      Member("data_formula", &R::DataFormula),
      Member("derive", &R::Derive, kOmitAbsent),
      Member("hidden", &R::Hidden),
      Member("legend_formula", &R::LegendFormula),
      Member("metric_name", &R::MetricName, kOmitEmpty),
      Member("metric_type", &R::MetricType, kOmitEmpty),
      Member("name", &R::Name),
      Member("search", &R::Search),
      Member("stack", &R::Stack),
  };
  return f;
}

// Written without flags like GraphComposite, so absent formulas go out as null and hidden goes out
// even when false.
const json::Fields<GraphGuide>& GraphGuide::JSONFields() {
  using R = GraphGuide;
  static const json::Fields<R> f{
      Member("color", &R::Color),   Member("data_formula", &R::DataFormula),
      Member("hidden", &R::Hidden), Member("legend_formula", &R::LegendFormula),
      Member("name", &R::Name),
  };
  return f;
}

// An absent color is left out, but absent formulas and an absent stack are sent as null, the same
// split as in GraphDatapoint.
const json::Fields<GraphMetricCluster>& GraphMetricCluster::JSONFields() {
  using R = GraphMetricCluster;
  static const json::Fields<R> f{
      Member("aggregate_function", &R::AggregateFunc, kOmitEmpty),
      Member("axis", &R::Axis, kOmitEmpty),
      Member("color", &R::Color, kOmitAbsent),
      Member("data_formula", &R::DataFormula),
      Member("hidden", &R::Hidden),
      Member("legend_formula", &R::LegendFormula),
      Member("metric_cluster", &R::MetricCluster, kOmitEmpty),
      Member("name", &R::Name, kOmitEmpty),
      Member("stack", &R::Stack),
  };
  return f;
}

// Names follow the fields except for GraphUUID, which must stay mapped to "graph_id". With every
// option empty the object encodes as {}.
const json::Fields<OverlayDataOptions>& OverlayDataOptions::JSONFields() {
  using R = OverlayDataOptions;
  static const json::Fields<R> f{
      Member("alerts", &R::Alerts, kOmitEmpty),
      Member("array_output", &R::ArrayOutput, kOmitEmpty),
      Member("base_period", &R::BasePeriod, kOmitEmpty),
      Member("delay", &R::Delay, kOmitEmpty),
      Member("extension", &R::Extension, kOmitEmpty),
      Member("graph_title", &R::GraphTitle, kOmitEmpty),
      Member("graph_id", &R::GraphUUID, kOmitEmpty),
      Member("in_percent", &R::InPercent, kOmitEmpty),
      Member("inverse", &R::Inverse, kOmitEmpty),
      Member("method", &R::Method, kOmitEmpty),
      Member("model", &R::Model, kOmitEmpty),
      Member("model_end", &R::ModelEnd, kOmitEmpty),
      Member("model_period", &R::ModelPeriod, kOmitEmpty),
      Member("model_relative", &R::ModelRelative, kOmitEmpty),
      Member("out", &R::Out, kOmitEmpty),
      Member("prequel", &R::Prequel, kOmitEmpty),
      Member("presets", &R::Presets, kOmitEmpty),
      Member("quantiles", &R::Quantiles, kOmitEmpty),
      Member("season_length", &R::SeasonLength, kOmitEmpty),
      Member("sensitivity", &R::Sensitivity, kOmitEmpty),
      Member("single_value", &R::SingleValue, kOmitEmpty),
      Member("target_period", &R::TargetPeriod, kOmitEmpty),
      Member("time_offset", &R::TimeOffset, kOmitEmpty),
      Member("time_shift", &R::TimeShift, kOmitEmpty),
      Member("transform", &R::Transform, kOmitEmpty),
      Member("version", &R::Version, kOmitEmpty),
      Member("window", &R::Window, kOmitEmpty),
      Member("x_shift", &R::XShift, kOmitEmpty),
  };
  return f;
}

const json::Fields<OverlayUISpecs>& OverlayUISpecs::JSONFields() {
  using R = OverlayUISpecs;
  static const json::Fields<R> f{
      Member("decouple", &R::Decouple, kOmitEmpty),
      Member("id", &R::ID, kOmitEmpty),
      Member("label", &R::Label, kOmitEmpty),
      Member("type", &R::Type, kOmitEmpty),
      Member("z", &R::Z, kOmitEmpty),
  };
  return f;
}

// data_opts and ui_specs are plain nested records without a flag, so both objects are present in
// the output even when nothing in them is set.
const json::Fields<GraphOverlay>& GraphOverlay::JSONFields() {
  using R = GraphOverlay;
  static const json::Fields<R> f{
      Member("data_opts", &R::DataOpts),
      Member("id", &R::ID, kOmitEmpty),
      Member("title", &R::Title, kOmitEmpty),
      Member("ui_specs", &R::UISpecs),
  };
  return f;
}

// An absent overlays map is written as null and a present but empty one as {}, so the two states
// stay distinct on the wire.
const json::Fields<GraphOverlaySet>& GraphOverlaySet::JSONFields() {
  using R = GraphOverlaySet;
  static const json::Fields<R> f{
      Member("overlays", &R::Overlays),
      Member("title", &R::Title),
  };
  return f;
}

// kString marks the six axis settings as numbers inside text: a LogLeftY of 10 goes out as "10",
// and an absent one is left out, not sent as null. line_style and style carry no flag and so
// appear as null when absent. overlay_sets uses kOmitAbsent, which keeps a present but empty map
// in the output.
const json::Fields<Graph>& Graph::JSONFields() {
  using R = Graph;
  static const json::Fields<R> f{
      Member("access_keys", &R::AccessKeys, kOmitEmpty),
      Member("_cid", &R::CID, kOmitEmpty),
      Member("composites", &R::Composites, kOmitEmpty),
      Member("datapoints", &R::Datapoints, kOmitEmpty),
      Member("description", &R::Description, kOmitEmpty),
      Member("guides", &R::Guides, kOmitEmpty),
      Member("line_style", &R::LineStyle),
      Member("logarithmic_left_y", &R::LogLeftY, kString | kOmitAbsent),
      Member("logarithmic_right_y", &R::LogRightY, kString | kOmitAbsent),
      Member("max_left_y", &R::MaxLeftY, kString | kOmitAbsent),
      Member("max_right_y", &R::MaxRightY, kString | kOmitAbsent),
      Member("metric_clusters", &R::MetricClusters, kOmitEmpty),
      Member("min_left_y", &R::MinLeftY, kString | kOmitAbsent),
      Member("min_right_y", &R::MinRightY, kString | kOmitAbsent),
      Member("notes", &R::Notes, kOmitAbsent),
      Member("overlay_sets", &R::OverlaySets, kOmitAbsent),
      Member("style", &R::Style),
      Member("tags", &R::Tags, kOmitEmpty),
      Member("title", &R::Title, kOmitEmpty),
  };
  return f;
}

// The family's texts are used unchanged, for example "fetching graph" and "invalid graph CID
// (none)". Both behaviour switches stay false: a failure to encode on update is returned without
// context, and the create debug line is written before the POST.
const Kind& GraphKind() {
  static const Kind k = Kind::Family("graph", "graphs", "/graph");
  return k;
}

// Accepts a short or full CID: "12" and "/graph/12" both request "/graph/12".
Result<Graph> FetchGraph(API& a, const CIDType& cid) {
  return endpoint::Fetch<Graph>(a, GraphKind(), cid);
}

// Sends GET "/graph". Unlike FetchGraph, this route writes no debug line with the reply.
Result<std::vector<Graph>> FetchGraphs(API& a) { return endpoint::FetchAll<Graph>(a, GraphKind()); }

// The record's own CID selects the target and must be in full form: "/graph/12" works, "12" fails
// with "invalid graph CID (12)" before anything is encoded. A null cfg gives "invalid graph config
// (nil)". The updated record is decoded from the reply.
Result<Graph> UpdateGraph(API& a, const Graph* cfg) {
  return endpoint::Update(a, GraphKind(), cfg);
}

// The CID in cfg is not checked here; if set, it is encoded as "_cid" with the rest. The returned
// record comes from the reply, or from the object found at the service when the POST got no
// answer, so take the new CID from there.
Result<Graph> CreateGraph(API& a, const Graph* cfg) {
  return endpoint::Create(a, GraphKind(), cfg);
}

// Goes through DeleteByCID, which completes the CID, so a record holding just "12" can be deleted
// although UpdateGraph would refuse it. An empty CID gives "invalid graph CID (none)".
Result<bool> DeleteGraph(API& a, const Graph* cfg) { return endpoint::Delete(a, GraphKind(), cfg); }

Result<bool> DeleteGraphByCID(API& a, const CIDType& cid) {
  return endpoint::DeleteByCID(a, GraphKind(), cid);
}

// Either pointer may be null. When query and filter together yield no parameter, the call becomes
// the same request as FetchGraphs and returns the full list.
Result<std::vector<Graph>> SearchGraphs(API& a, const SearchQueryType* query,
                                        const SearchFilterType* filter) {
  return endpoint::Search<Graph>(a, GraphKind(), query, filter);
}

// The CID is empty, so UpdateGraph refuses this record until one is set, while CreateGraph takes
// it as it is.
Graph NewGraph() { return Graph{}; }

}  // namespace api
