# An ICMP ping check: sends count echo requests, interval apart; availability
# is the percentage of replies needed to count the target as up.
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

resource "quorvane_check" "gateway_ping" {
  name   = "office gateway"
  target = "gw.example.com"
  period = "60s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  icmp_ping {
    count        = 5
    interval     = "2s"
    availability = 80
  }

  metric {
    name = "available"
    type = "numeric"
    unit = "percent"
  }

  metric {
    name = "average"
    type = "numeric"
    unit = "seconds"
  }
}
