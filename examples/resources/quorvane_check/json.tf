# A JSON check: fetches a JSON document and records each of its members as a
# metric (nested members as "outer`inner").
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

resource "quorvane_check" "api_stats" {
  name   = "api.example.com statistics"
  period = "120s"
  tags   = ["service:api"]

  collector {
    id = data.quorvane_collector.lowport.id
  }

  json {
    url     = "https://api.example.com/v1/stats"
    method  = "GET"
    headers = { "Accept" = "application/json" }
  }

  metric {
    name = "requests"
    type = "numeric"
  }

  metric {
    name = "errors"
    type = "numeric"
  }
}
