# A statsd check: receives statsd packets from the host at source_ip; the
# check's target follows source_ip.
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

resource "quorvane_check" "app_statsd" {
  name   = "app01 statsd"
  period = "60s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  statsd {
    source_ip = "192.0.2.15"
  }

  metric {
    name = "requests"
    type = "numeric"
  }
}
