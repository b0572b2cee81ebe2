# A shared module that chooses through its variables a check's type (http or
# tcp), whether the check collects metrics by name or by filter, a contact
# group's ways of reaching people, and a dashboard widget's type: dynamic
# blocks whose for_each, and values, Terraform does not know when it validates.

variable "name" {}

variable "kind" {
  description = "The check's type: http or tcp."
}

variable "filtered" {
  description = "Whether the check collects its metrics by filter rather than by name."
  type        = bool
}

variable "emails" {
  type = list(string)
}

variable "slack_channel" {
  default = ""
}

locals {
  metrics = {
    http = [{ name = "duration", type = "numeric" }, { name = "code", type = "text" }]
    tcp  = [{ name = "connect", type = "numeric" }]
  }
  filters = [{ type = "allow", regex = "^(duration|connect)$" }, { type = "deny", regex = ".*" }]
}

resource "quorvane_contact_group" "team" {
  name = "${var.name} team"

  dynamic "email" {
    for_each = var.emails
    content {
      address = email.value
    }
  }

  dynamic "slack" {
    for_each = var.slack_channel == "" ? [] : [var.slack_channel]
    content {
      channel = slack.value
      team    = "T0123ABCD"
    }
  }
}

resource "quorvane_check" "probe" {
  name = "${var.name} probe"
  # The group's name in the check's notes: the check follows the group.
  notes = "tell ${quorvane_contact_group.team.name}"

  collector {
    id = "/broker/1"
  }

  dynamic "http" {
    for_each = var.kind == "http" ? [1] : []
    content {
      url  = "https://www.example.com/health"
      code = "^200$"
    }
  }

  dynamic "tcp" {
    for_each = var.kind == "tcp" ? [1] : []
    content {
      host = "smtp.example.com"
      port = 25
    }
  }

  dynamic "metric" {
    for_each = var.filtered ? [] : local.metrics[var.kind]
    content {
      name = metric.value.name
      type = metric.value.type
    }
  }

  dynamic "metric_filter" {
    for_each = var.filtered ? local.filters : []
    content {
      type  = metric_filter.value.type
      regex = metric_filter.value.regex
    }
  }
}

# A gauge of an http check's duration, the state of a tcp check: the widget's
# type and its settings written from the variable.
resource "quorvane_dashboard" "board" {
  title = "${var.name} board"

  grid_layout = {
    width  = 4
    height = 2
  }

  options {
    text_size = 12
  }

  widget {
    type      = var.kind == "http" ? "gauge" : "state"
    widget_id = "w1"
    name      = "probe"
    origin    = "a0"
    width     = 2
    height    = 1

    settings {
      check_uuid  = quorvane_check.probe.uuids[0]
      metric_name = var.kind == "http" ? "duration" : "connect"
      range_high  = var.kind == "http" ? 500 : null
      show_value  = var.kind == "http" ? null : true
    }
  }
}

output "check_type" {
  value = quorvane_check.probe.type
}
