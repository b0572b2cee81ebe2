# Values the service gives back in another form than written, read by other
# resources of the same apply: each stays as written, so the readers apply at
# once and nothing changes afterwards; an import gives the service's forms,
# which the reader then takes once.
# import-updates: quorvane_worksheet.reader

resource "quorvane_metric_cluster" "cpu" {
  name = "cpu"
  tags = ["Env:Prod", "team:web"]

  query {
    definition = "*`cpu`user"
    type       = "average"
  }
}

resource "quorvane_graph" "stacked" {
  name = "stacked"
  tags = ["Env:Prod"]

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

resource "quorvane_worksheet" "tagged" {
  title = "tagged"
  tags  = ["Env:Prod"]
}

resource "quorvane_worksheet" "reader" {
  title = "stack ${quorvane_graph.stacked.metric[0].stack} of ${quorvane_graph.stacked.metric[1].check}"
  notes = join(" ", concat(sort(quorvane_metric_cluster.cpu.tags), sort(quorvane_graph.stacked.tags),
  sort(quorvane_worksheet.tagged.tags)))
}
