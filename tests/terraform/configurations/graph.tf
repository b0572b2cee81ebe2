# A graph of a check's metric and of a metric cluster of the same apply.
# replace: quorvane_metric_cluster.cpu
# replace: quorvane_check.web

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

resource "quorvane_metric_cluster" "cpu" {
  name = "web cpu"

  query {
    definition = "*`cpu`user"
    type       = "average"
  }
}

resource "quorvane_graph" "web" {
  name = "web"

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
