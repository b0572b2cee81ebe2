# A Redis check: records the output of INFO (port 6379 unless set).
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

resource "quorvane_check" "queue_redis" {
  name   = "job queue redis"
  target = "redis01.example.com"
  period = "60s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  redis {
    port     = 6379
    db_index = 0
  }

  metric {
    name = "connected_clients"
    type = "numeric"
  }

  metric {
    name = "used_memory"
    type = "numeric"
    unit = "bytes"
  }
}
