# A PostgreSQL check: runs a query and records the columns of its result as
# metrics.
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

resource "quorvane_check" "billing_db" {
  name   = "billing database connections"
  target = "pg01.example.com"
  period = "60s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  postgresql {
    dsn   = "user=monitor dbname=billing sslmode=require"
    query = "SELECT 'connections', count(*) FROM pg_stat_activity"
  }

  metric {
    name = "connections"
    type = "numeric"
  }
}
