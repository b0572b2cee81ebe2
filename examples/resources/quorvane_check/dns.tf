# A DNS check: resolves a name (an A record of class IN unless set) through the
# target as name server.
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

resource "quorvane_check" "mx_lookup" {
  name   = "example.com MX"
  target = "ns1.example.com"
  period = "300s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  dns {
    query = "example.com"
    rtype = "MX"
  }

  metric {
    name = "rtt"
    type = "numeric"
    unit = "milliseconds"
  }
}
