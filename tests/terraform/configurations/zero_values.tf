# false, 0 and "" written, read in conditions by outputs and other resources.
# An import keeps them as the service gives them, so the conditions still
# decide and nothing changes. A metric lives only in state: its import records
# its id alone, and the next plan takes the rest from the configuration (an
# update), so the check reading its active = false sends it so.
# import-updates: quorvane_metric.quiet

data "quorvane_collector" "lowport" {
  id = "/broker/1"
}

resource "quorvane_metric" "quiet" {
  name   = "quiet"
  type   = "numeric"
  active = false
  unit   = ""
}

# ("" written for an optional and computed text, such as a check's notes:
# empty_texts.tf.)
resource "quorvane_check" "idle" {
  active = false

  collector {
    id = data.quorvane_collector.lowport.id
  }

  http {
    url = "https://www.example.com/idle"
  }

  metric {
    name   = quorvane_metric.quiet.name
    type   = quorvane_metric.quiet.type
    active = quorvane_metric.quiet.active
    unit   = quorvane_metric.quiet.unit
  }
}

resource "quorvane_worksheet" "plain" {
  title       = "plain"
  favourite   = false
  description = ""
  notes       = ""
}

resource "quorvane_dashboard" "private" {
  title           = "private"
  shared          = false
  account_default = false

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
      check_uuid  = quorvane_check.idle.uuids[0]
      metric_name = quorvane_metric.quiet.name
      show_value  = false
    }
  }
}

resource "quorvane_contact_group" "quiet" {
  name              = "quiet"
  always_send_clear = false
  group_type        = ""

  email {
    address = "quiet@example.com"
  }
}

resource "quorvane_graph" "hidden" {
  name  = "hidden"
  notes = ""

  metric {
    metric_type = "numeric"
    vorn        = "find('duration')"
    active      = false
  }

  guide {
    name    = "limit"
    formula = "90"
    color   = "#ff0000"
    hidden  = false
  }
}

resource "quorvane_maintenance" "silent" {
  target     = "db01.example.com"
  severities = ["1"]
  start      = "2030-03-01T22:00:00Z"
  stop       = "2030-03-02T02:00:00Z"
  notes      = ""
}

locals {
  conditions = join(" ", [
    quorvane_worksheet.plain.favourite ? "favourite" : "plain",
    quorvane_dashboard.private.shared ? "shared" : "private",
    quorvane_dashboard.private.account_default ? "default" : "other",
    quorvane_contact_group.quiet.always_send_clear ? "clears" : "quiet",
    quorvane_check.idle.active ? "active" : "idle",
    quorvane_check.idle.metric[0].active ? "collected" : "kept",
    quorvane_graph.hidden.metric[0].active ? "shown" : "hidden",
    quorvane_graph.hidden.guide[0].hidden ? "hidden" : "shown",
    quorvane_metric.quiet.active ? "on" : "off",
    quorvane_worksheet.plain.notes == "" ? "no notes" : "notes",
    quorvane_maintenance.silent.notes == "" ? "no notes" : "notes",
    quorvane_check.idle.metric[0].unit == "" ? "no unit" : "unit",
  ])
}

resource "quorvane_worksheet" "reader" {
  title = "reader"
  notes = local.conditions
}

output "conditions" {
  value = local.conditions
}
