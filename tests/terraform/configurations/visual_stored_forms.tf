# Values the service keeps in another form than written, read by other
# resources of the same apply: each is planned as it is stored, so the
# readers apply at once and nothing changes afterwards.

resource "quorvane_graph" "stacked" {
  name = "stacked"

  metric {
    metric_type = "numeric"
    vorn        = "find('duration')"
    stack       = "01"
  }

  metric {
    metric_type = "numeric"
    check       = "/check/007"
    metric_name = "duration"
  }
}

resource "quorvane_worksheet" "reader" {
  title = "stack ${quorvane_graph.stacked.metric[0].stack} of ${quorvane_graph.stacked.metric[1].check}"
}
