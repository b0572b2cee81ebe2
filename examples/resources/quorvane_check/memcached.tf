# A memcached check: records the output of the stats command (port 11211
# unless set).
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

resource "quorvane_check" "sessions_cache" {
  name   = "session cache"
  target = "cache01.example.com"
  period = "60s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  memcached {
    port = 11211
  }

  metric {
    name = "curr_items"
    type = "numeric"
  }

  metric {
    name = "get_hits"
    type = "numeric"
  }
}
