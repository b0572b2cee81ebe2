# Every value the service gives back in another form than written, of every
# resource, read by another resource, by an output and in conditions. The
# forms written stay: applied with the provider in New York, nothing changes
# when it runs in UTC or Tokyo, maintenance times included. An import (in UTC)
# takes the service's forms, so the reader and the output take those once;
# then nothing changes in any zone.
# zones: America/New_York UTC Asia/Tokyo
# import-updates: quorvane_worksheet.reader quorvane_check.query_reader

data "quorvane_collector" "lowport" {
  id = "/broker/1"
}

resource "quorvane_check" "forms" {
  period  = "1m"
  timeout = "2500ms"
  notes   = " checked\n"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  http {
    url = "https://www.example.com/health"
  }

  metric {
    name = "code"
    type = "text"
    tags = ["Env:Prod"]
  }
}

resource "quorvane_check" "db" {
  target = "db.example.com"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  mysql {
    dsn   = "user=monitor host=db"
    query = "  SELECT 1\n"
  }

  metric {
    name = "one"
    type = "numeric"
  }
}

resource "quorvane_check" "ping" {
  target = "host.example.com"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  icmp_ping {
    interval = "1500ms"
  }

  metric {
    name = "average"
    type = "numeric"
  }
}

resource "quorvane_contact_group" "fallback" {
  name = "fallback"

  email {
    address = "fallback@example.com"
  }
}

resource "quorvane_contact_group" "forms" {
  name               = "forms"
  aggregation_window = "5m"
  long_message       = " long\n"
  long_subject       = "  Alert  "
  long_summary       = "summary "
  short_message      = " short"
  short_summary      = "\tsum\t"

  alert_option {
    severity       = 1
    reminder       = "10m"
    escalate_after = "15m"
    escalate_to    = quorvane_contact_group.fallback.id
  }

  slack {
    channel                = "#ops"
    team                   = "T01"
    contact_group_fallback = "/contact_group/00${trimprefix(quorvane_contact_group.fallback.id, "/contact_group/")}"
  }
}

resource "quorvane_maintenance" "window" {
  target     = "db01.example.com"
  severities = ["1"]
  start      = "2031-03-10T11:30:00-04:00"
  stop       = "2031-03-10T13:30:00.5-04:00"
}

resource "quorvane_rule_set" "forms" {
  check       = quorvane_check.forms.check_id
  metric_name = "duration"
  notes       = " rules\n"
  tags        = ["Team:Ops"]

  if {
    value {
      absent = "0300"
    }

    then {
      after    = "0120"
      severity = 2
    }
  }

  if {
    value {
      max_value = "5"

      over {
        last  = "0060"
        using = "average"
      }
    }
  }
}

resource "quorvane_graph" "forms" {
  name        = "forms"
  description = " load\n"
  tags        = ["Env:Prod"]
  left = {
    max = "1e3"
    min = "0.10"
  }

  metric {
    metric_type = "numeric"
    check       = "/check/00${trimprefix(quorvane_check.forms.check_id, "/check/")}"
    metric_name = "code"
    stack       = "01"
    alpha       = "0"
  }
}

resource "quorvane_metric_cluster" "forms" {
  name        = "forms"
  description = " cpu\n"
  tags        = ["Env:Prod"]

  query {
    definition = "*`cpu`"
    type       = "average"
  }
}

resource "quorvane_dashboard" "forms" {
  title = " Ops "

  grid_layout = {
    width  = 4
    height = 2
  }

  options {
    text_size = 14
  }

  widget {
    type      = "state"
    widget_id = "w1"
    name      = "State"
    origin    = "a0"
    width     = 2
    height    = 1

    settings {
      check_uuid  = quorvane_check.forms.uuids[0]
      metric_name = "code"
    }
  }
}

resource "quorvane_worksheet" "forms" {
  title       = "forms"
  description = " ws\n"
  tags        = ["Env:Prod"]
}

locals {
  check = quorvane_check.forms
  group = quorvane_contact_group.forms
  rules = quorvane_rule_set.forms
  graph = quorvane_graph.forms
  forms = [
    local.check.period, local.check.timeout, local.check.notes,
    join(",", local.check.metric[0].tags),
    join(",", [for p in quorvane_check.ping.icmp_ping : p.interval]),
    local.group.aggregation_window, local.group.long_message, local.group.long_subject,
    local.group.long_summary, local.group.short_message, local.group.short_summary,
    join(",", [for o in local.group.alert_option : "${o.reminder}/${o.escalate_after}"]),
    join(",", [for s in local.group.slack : s.contact_group_fallback]),
    quorvane_maintenance.window.start, quorvane_maintenance.window.stop,
    local.rules.notes, join(",", local.rules.tags), local.rules.if[0].value[0].absent,
    local.rules.if[0].then[0].after, local.rules.if[1].value[0].over[0].last,
    local.graph.description, join(",", local.graph.tags), local.graph.left["max"],
    local.graph.left["min"], local.graph.metric[0].check, local.graph.metric[0].stack,
    local.graph.metric[0].alpha,
    quorvane_metric_cluster.forms.description, join(",", quorvane_metric_cluster.forms.tags),
    quorvane_dashboard.forms.title,
    quorvane_worksheet.forms.description, join(",", quorvane_worksheet.forms.tags),
  ]
  # The mysql block holds a sensitive dsn, so Terraform marks what is read
  # from it sensitive: its query goes to a sensitive header and output.
  query = join(",", [for m in quorvane_check.db.mysql : m.query])
  conditions = [
    local.check.period == "1m" ? "period as written" : "period as read",
    quorvane_maintenance.window.start == "2031-03-10T11:30:00-04:00" ? "start as written" : "start as read",
    contains(local.rules.tags, "Team:Ops") ? "tags as written" : "tags as read",
  ]
}

resource "quorvane_worksheet" "reader" {
  title = "reader"
  notes = join("|", concat(local.forms, local.conditions))
}

resource "quorvane_check" "query_reader" {
  collector {
    id = data.quorvane_collector.lowport.id
  }

  http {
    url = "https://www.example.com/query"
    headers = {
      "X-Query" = local.query
      "X-Form"  = local.query == "  SELECT 1\n" ? "as written" : "as read"
    }
  }

  metric {
    name = "code"
    type = "text"
  }
}

output "query" {
  value     = local.query
  sensitive = true
}

output "forms" {
  value = local.forms
}

output "conditions" {
  value = local.conditions
}
