# A promtext check: scrapes metrics in the text exposition format from an
# exporter's URL.
data "quorvane_collector" "lowport" {
  id = "/broker/1"
}

resource "quorvane_check" "node_exporter" {
  name   = "web01 node exporter"
  period = "60s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  promtext {
    url = "http://web01.example.com:9100/metrics"
  }

  metric {
    name = "node_load1"
    type = "numeric"
  }
}
