# A check runs on one or more collectors against a target and records the
# metrics listed in its metric blocks. Exactly one check-type block (here http)
# says what is measured; the other files in this folder show each check type.
terraform {
  required_providers {
    quorvane = {
      source = "quorvane/quorvane"
    }
  }
}

# The collector the check runs on.
data "quorvane_collector" "lowport" {
  id = "/broker/1"
}

resource "quorvane_check" "web_health" {
  name    = "www.example.com health"
  notes   = "The public health page of the web tier."
  period  = "60s"
  timeout = "10s"
  tags    = ["env:production", "team:web"]

  collector {
    id = data.quorvane_collector.lowport.id
  }

  http {
    url  = "https://www.example.com/health"
    code = "^200$"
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
}
