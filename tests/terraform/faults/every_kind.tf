# One resource of every kind, with references between them as users write them.
# The label goes into an attribute of each that is updated in place.

variable "label" {
  default = "one"
}

data "quorvane_collector" "lowport" {
  id = "/broker/1"
}

resource "quorvane_metric" "duration" {
  name = "duration"
  type = "numeric"
  tags = ["run:${var.label}"]
}

resource "quorvane_check" "web" {
  name = "web ${var.label}"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  http {
    url = "https://www.example.com/health"
  }

  metric {
    name = quorvane_metric.duration.name
    type = quorvane_metric.duration.type
    tags = quorvane_metric.duration.tags
  }
}

resource "quorvane_contact_group" "on_call" {
  name = "on call ${var.label}"

  email {
    address = "oncall@example.com"
  }
}

resource "quorvane_rule_set" "slow" {
  check       = quorvane_check.web.check_id
  metric_name = "duration"
  notes       = "slow ${var.label}"

  if {
    value {
      max_value = "2000"
    }

    then {
      notify   = [quorvane_contact_group.on_call.id]
      severity = 2
    }
  }
}

resource "quorvane_rule_set_group" "web_down" {
  name = "web down ${var.label}"

  formula {
    expression     = "A"
    raise_severity = 1
    wait           = 5
  }

  condition {
    index               = 1
    rule_set            = quorvane_rule_set.slow.id
    matching_severities = ["2"]
  }
}

resource "quorvane_maintenance" "check" {
  check      = quorvane_check.web.check_id
  notes      = "window ${var.label}"
  severities = ["1", "2"]
  start      = "2030-03-01T22:00:00Z"
  stop       = "2030-03-02T02:00:00Z"
}

resource "quorvane_metric_cluster" "cpu" {
  name        = "web cpu"
  description = "cpu ${var.label}"

  query {
    definition = "*`cpu`user"
    type       = "average"
  }
}

resource "quorvane_graph" "latency" {
  name = "latency ${var.label}"

  metric {
    check       = quorvane_check.web.check_id
    metric_name = "duration"
    metric_type = "numeric"
  }

  metric_cluster {
    name  = "cpu"
    query = quorvane_metric_cluster.cpu.id
    color = "#ff8800"
  }
}

resource "quorvane_overlay_set" "week" {
  graph_cid = quorvane_graph.latency.id
  title     = "last week ${var.label}"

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

resource "quorvane_worksheet" "web" {
  title  = "web ${var.label}"
  graphs = [quorvane_graph.latency.id]
}

resource "quorvane_dashboard" "ops" {
  title = "ops ${var.label}"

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
