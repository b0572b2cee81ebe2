# A Consul check: records the health checks of a service as the Consul agent at
# http_addr reports them.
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

resource "quorvane_check" "web_service_health" {
  name   = "consul: web service"
  target = "consul.example.com"
  period = "60s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  consul {
    http_addr = "http://consul.example.com:8500"
    service   = "web"
    dc        = "dc1"
  }

  metric {
    name = "web`passing"
    type = "numeric"
  }
}
