# An overlay set on a graph: here the same graph a week earlier, drawn behind
# the current data.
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

resource "quorvane_graph" "web_latency" {
  name = "web latency"

  metric {
    check       = quorvane_check.web_health.check_id
    metric_name = "duration"
    metric_type = "numeric"
  }
}

resource "quorvane_overlay_set" "last_week" {
  graph_cid = quorvane_graph.web_latency.id
  title     = "last week"

  overlays {
    id = "week_ago"

    data_opts {
      graph_title = quorvane_graph.web_latency.name
      # The graph's UUID is the last part of its id.
      graph_uuid = trimprefix(quorvane_graph.web_latency.id, "/graph/")
      x_shift    = "1w"
    }

    ui_specs {
      id    = "week_ago"
      label = "a week ago"
      type  = "time_shift"
      z     = "-1"
    }
  }
}
