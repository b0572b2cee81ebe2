# An HTTP trap check: applications push metrics to the check's submission URL,
# which the secret protects.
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

resource "quorvane_check" "deploys" {
  name   = "deployment events"
  target = "deploys.example.com"
  period = "60s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  httptrap {
    async_metrics = true
    secret        = "s3cr3t_deploys"
  }

  metric {
    name = "deploys"
    type = "numeric"
  }
}
