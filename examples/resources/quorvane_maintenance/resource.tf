# A maintenance window: alerts of the given severities on a check are held
# back between start and stop (RFC 3339 times).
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

resource "quorvane_check" "db_backup" {
  name   = "db01 backup port"
  target = "db01.example.com"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  tcp {
    host = "db01.example.com"
    port = 5432
  }

  metric {
    name = "duration"
    type = "numeric"
  }
}

resource "quorvane_maintenance" "db_upgrade" {
  check      = quorvane_check.db_backup.check_id
  severities = ["1", "2", "3"]
  start      = "2030-03-01T22:00:00Z"
  stop       = "2030-03-02T02:00:00Z"
  notes      = "Database upgrade to the next major version."
  tags       = ["change:db-upgrade"]
}
