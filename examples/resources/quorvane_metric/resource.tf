# A metric definition kept in Terraform state only: write it once and use its
# attributes in the metric blocks of several checks.
terraform {
  required_providers {
    quorvane = {
      source = "quorvane/quorvane"
    }
  }
}

resource "quorvane_metric" "duration" {
  name = "duration"
  type = "numeric"
  unit = "milliseconds"
  tags = ["service:web", "source:probe"]
}

data "quorvane_collector" "lowport" {
  id = "/broker/1"
}

resource "quorvane_check" "home_page" {
  name = "www.example.com home page"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  http {
    url = "https://www.example.com/"
  }

  metric {
    name = quorvane_metric.duration.name
    type = quorvane_metric.duration.type
    unit = quorvane_metric.duration.unit
    tags = quorvane_metric.duration.tags
  }
}
