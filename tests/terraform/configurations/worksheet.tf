# A worksheet of two graphs of the same apply, one smart query ordering them.
# replace: quorvane_graph.latency

resource "quorvane_graph" "latency" {
  name = "latency"

  metric {
    metric_type = "numeric"
    vorn        = "find('duration')"
  }
}

resource "quorvane_graph" "size" {
  name = "size"

  metric {
    metric_type = "numeric"
    vorn        = "find('bytes')"
  }
}

resource "quorvane_worksheet" "web" {
  title  = "web"
  graphs = [quorvane_graph.latency.id, quorvane_graph.size.id]

  smart_queries {
    name  = "web graphs"
    query = "web*"
    order = [quorvane_graph.size.id, quorvane_graph.latency.id]
  }
}
