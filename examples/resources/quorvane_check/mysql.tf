# A MySQL check: runs a query and records the columns of its result as
# metrics. The dsn names the database and the user to connect as.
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

resource "quorvane_check" "orders_db" {
  name   = "orders database backlog"
  target = "db01.example.com"
  period = "300s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  mysql {
    dsn   = "user=monitor dbname=orders"
    query = "SELECT 'pending', COUNT(*) FROM orders WHERE state = 'pending'"
  }

  metric {
    name = "pending"
    type = "numeric"
  }
}
