# A vorn check: evaluates a query over metrics already collected and records
# its result; it needs no target.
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

resource "quorvane_check" "error_ratio" {
  name   = "web error ratio"
  period = "60s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  vorn {
    query = "find('errors', 'and(service:web)') | stats"
  }

  metric {
    name = "output[1]"
    type = "numeric"
  }
}
