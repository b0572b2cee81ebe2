# A graph of a check's metric and a metric cluster, with a guide line.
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
    unit = "milliseconds"
  }
}

resource "quorvane_metric_cluster" "web_cpu" {
  name = "web tier CPU"

  query {
    definition = "*`cpu`user"
    type       = "average"
  }
}

resource "quorvane_graph" "web_latency" {
  name        = "web latency and CPU"
  description = "Health page latency against the web tier's CPU."
  graph_style = "line"
  tags        = ["team:web"]

  # The left axis starts at zero.
  left = {
    min = "0"
  }

  metric {
    name        = "health page"
    check       = quorvane_check.web_health.check_id
    metric_name = "duration"
    metric_type = "numeric"
    axis        = "left"
    color       = "#4a00e0"
  }

  metric_cluster {
    name  = "web CPU"
    query = quorvane_metric_cluster.web_cpu.id
    axis  = "right"
    color = "#ff8800"
  }

  guide {
    name    = "latency objective"
    formula = "2000"
    color   = "#ff0000"
  }
}
