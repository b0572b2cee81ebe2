# A worksheet: graphs shown side by side, and a smart query that adds every
# graph whose title matches.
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

  metric {
    name = "bytes"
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

resource "quorvane_graph" "size" {
  name = "web page size"

  metric {
    check       = quorvane_check.web_health.check_id
    metric_name = "bytes"
    metric_type = "numeric"
  }
}

resource "quorvane_worksheet" "web" {
  title       = "web tier"
  description = "Latency and size of the public pages."
  favourite   = true
  graphs      = [quorvane_graph.latency.id, quorvane_graph.size.id]
  tags        = ["team:web"]

  smart_queries {
    name  = "all web graphs"
    query = "web*"
    order = [quorvane_graph.latency.id, quorvane_graph.size.id]
  }
}
