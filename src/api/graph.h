// Graphs: title, axes, datapoints, metric clusters, guides, composites, access
// keys and the overlay sets that live inside a graph. Records, their JSON form
// and the endpoint operations on "/graph".
//
// The six axis settings travel as numbers inside JSON strings; a reply that
// carries one as a bare number fails to decode.
//
// Records are plain values; the operations return new records and never change
// the one given. Every failure comes back as a Status and no record with it.
// The operations keep no state and may run at once on one API.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/endpoint.h"
#include "api/json_record.h"
#include "api/main.h"

namespace api {

struct GraphAccessKey {
  bool Active = false;
  uint64_t Height = 0;
  std::string Key;
  bool Legend = false;
  bool LockDate = false;
  std::string LockMode;
  uint64_t LockRangeEnd = 0;
  uint64_t LockRangeStart = 0;
  bool LockShowTimes = false;
  std::string LockZoom;
  std::string Nickname;
  bool Title = false;
  uint64_t Width = 0;
  bool XLabels = false;
  bool YLabels = false;
  static const json::Fields<GraphAccessKey>& JSONFields();
};

struct GraphComposite {
  std::string Axis;
  std::string Color;
  std::optional<std::string> DataFormula;
  bool Hidden = false;
  std::optional<std::string> LegendFormula;
  std::string Name;
  std::optional<uint64_t> Stack;
  static const json::Fields<GraphComposite>& JSONFields();
};

struct GraphDatapoint {
  std::optional<std::string> Alpha;
  std::string Axis;
  std::optional<std::string> VORN;  // a query in the service's query language
  uint64_t CheckID = 0;
  std::optional<std::string> Color;
  std::optional<std::string> DataFormula;
  OpenValue Derive;  // a text or false; null (nothing stored) leaves it out
  bool Hidden = false;
  std::optional<std::string> LegendFormula;
  std::string MetricName;
  std::string MetricType;
  std::string Name;
  std::optional<std::string> Search;
  std::optional<uint64_t> Stack;
  static const json::Fields<GraphDatapoint>& JSONFields();
};

struct GraphGuide {
  std::string Color;
  std::optional<std::string> DataFormula;
  bool Hidden = false;
  std::optional<std::string> LegendFormula;
  std::string Name;
  static const json::Fields<GraphGuide>& JSONFields();
};

struct GraphMetricCluster {
  std::string AggregateFunc;
  std::string Axis;
  std::optional<std::string> Color;
  std::optional<std::string> DataFormula;
  bool Hidden = false;
  std::optional<std::string> LegendFormula;
  std::string MetricCluster;  // a metric cluster CID
  std::string Name;
  std::optional<uint64_t> Stack;
  static const json::Fields<GraphMetricCluster>& JSONFields();
};

// Every value is text, numbers included; empty ones are left out.
struct OverlayDataOptions {
  std::string Alerts;
  std::string ArrayOutput;
  std::string BasePeriod;
  std::string Delay;
  std::string Extension;
  std::string GraphTitle;
  std::string GraphUUID;  // travels as "graph_id"
  std::string InPercent;
  std::string Inverse;
  std::string Method;
  std::string Model;
  std::string ModelEnd;
  std::string ModelPeriod;
  std::string ModelRelative;
  std::string Out;
  std::string Prequel;
  std::string Presets;
  std::string Quantiles;
  std::string SeasonLength;
  std::string Sensitivity;
  std::string SingleValue;
  std::string TargetPeriod;
  std::string TimeOffset;
  std::string TimeShift;
  std::string Transform;
  std::string Version;
  std::string Window;
  std::string XShift;
  static const json::Fields<OverlayDataOptions>& JSONFields();
};

struct OverlayUISpecs {
  bool Decouple = false;
  std::string ID;
  std::string Label;
  std::string Type;
  std::string Z;
  static const json::Fields<OverlayUISpecs>& JSONFields();
};

struct GraphOverlay {
  OverlayDataOptions DataOpts;
  std::string ID;
  std::string Title;
  OverlayUISpecs UISpecs;
  static const json::Fields<GraphOverlay>& JSONFields();
};

struct GraphOverlaySet {
  std::optional<std::map<std::string, GraphOverlay>> Overlays;  // by overlay id
  std::string Title;
  static const json::Fields<GraphOverlaySet>& JSONFields();
};

struct Graph {
  std::optional<std::vector<GraphAccessKey>> AccessKeys;
  std::string CID;
  std::optional<std::vector<GraphComposite>> Composites;
  std::optional<std::vector<GraphDatapoint>> Datapoints;
  std::string Description;
  std::optional<std::vector<GraphGuide>> Guides;
  std::optional<std::string> LineStyle;
  std::optional<int64_t> LogLeftY;
  std::optional<int64_t> LogRightY;
  std::optional<double> MaxLeftY;
  std::optional<double> MaxRightY;
  std::optional<std::vector<GraphMetricCluster>> MetricClusters;
  std::optional<double> MinLeftY;
  std::optional<double> MinRightY;
  std::optional<std::string> Notes;
  // By overlay set key. Absent leaves the member out; present goes out as an
  // object, {} when it holds no entry.
  std::optional<std::map<std::string, GraphOverlaySet>> OverlaySets;
  std::optional<std::string> Style;
  std::optional<std::vector<std::string>> Tags;
  std::string Title;
  static const json::Fields<Graph>& JSONFields();
};

const Kind& GraphKind();

Result<Graph> FetchGraph(API& a, const CIDType& cid);
Result<std::vector<Graph>> FetchGraphs(API& a);
Result<Graph> UpdateGraph(API& a, const Graph* cfg);
Result<Graph> CreateGraph(API& a, const Graph* cfg);
Result<bool> DeleteGraph(API& a, const Graph* cfg);
Result<bool> DeleteGraphByCID(API& a, const CIDType& cid);
Result<std::vector<Graph>> SearchGraphs(API& a, const SearchQueryType* query,
                                        const SearchFilterType* filter);

// Every field empty or absent; encodes as {"line_style":null,"style":null}.
Graph NewGraph();

}  // namespace api
