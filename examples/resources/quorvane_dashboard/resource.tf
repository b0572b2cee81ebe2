# A dashboard: a grid of widgets, here a graph and a chart of a check's metric.
terraform {
  required_providers {
    quorvane = {
      source = "quorvane/quorvane"
    }
  }
}

data "quorvane_collector" "lowport" {
  id = "/broker/1"
}

resource "quorvane_check" "web_health" {
  name = "www.example.com health"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  http {
    url = "https://www.example.com/health"
  }

  metric {
    name = "duration"
    type = "numeric"
  }
}

resource "quorvane_graph" "latency" {
  name = "web latency"

  metric {
    check       = quorvane_check.web_health.check_id
    metric_name = "duration"
    metric_type = "numeric"
  }
}

resource "quorvane_dashboard" "operations" {
  title  = "Operations"
  shared = true

  # 12 columns, 4 rows; a widget's origin is its top-left cell ("a0").
  grid_layout = {
    width  = 12
    height = 4
  }

  options {
    text_size = 14
  }

  widget {
    type      = "graph"
    widget_id = "w1"
    name      = "Graph"
    origin    = "a0"
    width     = 6
    height    = 2

    settings {
      title = "web latency"
      # The graph's UUID is the last part of its id.
      graph_uuid  = trimprefix(quorvane_graph.latency.id, "/graph/")
      date_window = "2w"
      key_loc     = "noop"
    }
  }

  widget {
    type      = "chart"
    widget_id = "w2"
    name      = "Chart"
    origin    = "g0"
    width     = 6
    height    = 2

    settings {
      chart_type = "bar"
      real_time  = true

      datapoints {
        label        = "health page"
        metric       = "duration"
        _metric_type = "numeric"
        # The number of the check, the last part of its check_id.
        _check_id = trimprefix(quorvane_check.web_health.check_id, "/check/")
      }
    }
  }
}
