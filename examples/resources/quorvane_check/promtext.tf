# A promtext check: scrapes metrics in the text exposition format from an
# exporter's URL.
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

resource "quorvane_check" "node_exporter" {
  name   = "web01 node exporter"
  period = "60s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  promtext {
    url = "http://web01.example.com:9100/metrics"
    # The port probed: it defaults to 443, whatever port the URL names.
    port = 9100
  }

  metric {
    name = "node_load1"
    type = "numeric"
  }
}
