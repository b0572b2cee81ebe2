# Maintenance windows on a check, on a rule set and on the account, each taken
# from the same apply or the account data source.
# replace: quorvane_check.db

data "quorvane_account" "current" {
  current = true
}

data "quorvane_collector" "lowport" {
  id = "/broker/1"
}

resource "quorvane_check" "db" {
  name = "db port"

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

resource "quorvane_rule_set" "db_slow" {
  check       = quorvane_check.db.check_id
  metric_name = "duration"

  if {
    value {
      max_value = "500"
    }

    then {
      severity = 3
    }
  }
}

resource "quorvane_maintenance" "check" {
  check      = quorvane_check.db.check_id
  severities = ["1", "2"]
  start      = "2030-03-01T22:00:00Z"
  stop       = "2030-03-02T02:00:00Z"
}

resource "quorvane_maintenance" "rule_set" {
  rule_set   = quorvane_rule_set.db_slow.id
  severities = ["3"]
  start      = "2030-03-01T22:00:00Z"
  stop       = "2030-03-02T02:00:00Z"
}

resource "quorvane_maintenance" "account" {
  account    = data.quorvane_account.current.id
  severities = ["4", "5"]
  start      = "2030-03-01T22:00:00Z"
  stop       = "2030-03-01T23:00:00Z"
}

# Written with an offset and a fraction: the service keeps the whole second,
# read back in the provider's zone, and the times stay as written; a window
# that takes them in the same apply gets them as written (and, after an
# import, which gives the service's form, takes that once).
# import-updates: quorvane_maintenance.second
resource "quorvane_maintenance" "first" {
  target     = "db01.example.com"
  severities = ["1"]
  start      = "2030-03-01T22:00:00.5+02:00"
  stop       = "2030-03-02T01:00:00.000-00:00"
}

resource "quorvane_maintenance" "second" {
  target     = "db01.example.com"
  severities = ["1"]
  start      = quorvane_maintenance.first.stop
  stop       = "2030-03-02T04:00:00.5Z"
  notes      = "after the window from ${quorvane_maintenance.first.start}"
}
