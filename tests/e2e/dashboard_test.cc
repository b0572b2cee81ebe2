// The dashboard resource end to end: the provider binary through tfdriver's
// workflow against the stand-in service in-process: apply, a plan with no
// changes, an import that gives the same state, and a destroy that leaves
// nothing behind.
#include <gtest/gtest.h>

#include <string>

#include "resource_e2e.h"

namespace {

using qv_e2e::json;

class DashboardE2E : public qv_e2e::ResourceE2E {};

TEST_F(DashboardE2E, Dashboard) {
  roundTrip("quorvane_dashboard", json::parse(R"({
    "title": " Operations ",
    "shared": true,
    "grid_layout": {"width": 12, "height": 4},
    "options": [{"text_size": 14, "access_configs": [{"shared_id": "s1", "nick_name": "wall"}]}],
    "widget": [
      {"type": "gauge", "widget_id": "w1", "name": "CPU", "origin": "a0", "height": 1, "width": 2,
       "settings": [{"metric_name": "cpu", "range_high": 100, "threshold": 0.1,
                     "thresholds": [{"colors": ["#0f0", "#f00"], "values": ["50"], "flip": false}]}]},
      {"type": "state", "widget_id": "w2", "name": "Up", "origin": "b0", "height": 1, "width": 1,
       "settings": [{"show_value": true,
                     "bad_rules": [{"value": "0", "criterion": "equals", "color": "#f00"}]}]},
      {"type": "chart", "widget_id": "w3", "name": "Load", "origin": "c0", "height": 2, "width": 4,
       "settings": [{"chart_type": "bar", "real_time": true,
                     "datapoints": [{"_metric_type": "numeric", "_check_id": 12, "label": "l",
                                     "metric": "load"}]}]}
    ]
  })"),
            "dashboard", json::parse(R"({"title": "Operations"})"));
}

}  // namespace
