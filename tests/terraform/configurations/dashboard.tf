# A dashboard showing a graph of the same apply (by UUID), a chart of a check's
# metric (by check number) and the check's state (by check UUID); the graph
# widget shows an overlay set of the graph.
# replace: quorvane_graph.latency
# replace: quorvane_check.web
# import-id: quorvane_overlay_set.week .graph_cid + "/" + .id

data "quorvane_collector" "lowport" {
  id = "/broker/1"
}

resource "quorvane_check" "web" {
  name = "web health"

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
  name = "latency"

  metric {
    check       = quorvane_check.web.check_id
    metric_name = "duration"
    metric_type = "numeric"
  }
}

resource "quorvane_overlay_set" "week" {
  graph_cid = quorvane_graph.latency.id
  title     = "last week"

  overlays {
    id = "week_ago"

    data_opts {
      graph_title = quorvane_graph.latency.name
      graph_uuid  = trimprefix(quorvane_graph.latency.id, "/graph/")
      x_shift     = "1w"
    }

    ui_specs {
      id    = "week_ago"
      label = "a week ago"
      type  = "time_shift"
      z     = "-1"
    }
  }
}

resource "quorvane_dashboard" "ops" {
  title = "ops"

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
      graph_uuid     = trimprefix(quorvane_graph.latency.id, "/graph/")
      overlay_set_id = quorvane_overlay_set.week.id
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

      datapoints {
        label        = "health"
        metric       = "duration"
        _metric_type = "numeric"
        _check_id    = trimprefix(quorvane_check.web.check_id, "/check/")
      }
    }
  }

  widget {
    type      = "state"
    widget_id = "w3"
    name      = "State"
    origin    = "a2"
    width     = 2
    height    = 1

    settings {
      check_uuid  = quorvane_check.web.uuids[0]
      metric_name = "duration"
    }
  }
}
