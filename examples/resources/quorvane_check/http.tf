# An HTTP check: fetches a URL and records the status code, timings and size of
# the reply. code is a regular expression the status code must match.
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

resource "quorvane_check" "shop_http" {
  name    = "shop.example.com checkout"
  period  = "60s"
  timeout = "5s"
  tags    = ["service:shop"]

  collector {
    id = data.quorvane_collector.lowport.id
  }

  http {
    url        = "https://shop.example.com/checkout/health"
    method     = "GET"
    code       = "^2[0-9][0-9]$"
    headers    = { "X-Health-Probe" = "quorvane" }
    read_limit = 65536
  }

  metric {
    name = "code"
    type = "text"
  }

  metric {
    name = "duration"
    type = "numeric"
    unit = "milliseconds"
  }

  metric {
    name = "bytes"
    type = "numeric"
    unit = "bytes"
  }
}
