# An update of a check, read in the same apply: every update renews its
# last_modified, and adding a collector gives it another check and uuid, so the
# plan shows them as known after apply and what reads them follows at once.
# update: collectors = ["/broker/1", "/broker/275"]

variable "collectors" {
  type    = list(string)
  default = ["/broker/1"]
}

resource "quorvane_check" "web" {
  notes = "on ${length(var.collectors)} collectors"

  dynamic "collector" {
    for_each = var.collectors
    content {
      id = collector.value
    }
  }

  http {
    url = "https://www.example.com/health"
  }

  metric {
    name = "code"
    type = "text"
  }
}

# Takes only last_modified: the update of notes alone renews it.
resource "quorvane_check" "watcher" {
  notes = "web last changed at ${quorvane_check.web.last_modified} by ${quorvane_check.web.last_modified_by}"

  collector {
    id = "/broker/1"
  }

  http {
    url = "https://www.example.com/watch"
  }

  metric {
    name = "code"
    type = "text"
  }
}

resource "quorvane_worksheet" "checks" {
  title = "checks of web"
  notes = join(" ", concat(quorvane_check.web.uuids, quorvane_check.web.checks,
  quorvane_check.web.reverse_connect_urls, [for k, v in quorvane_check.web.check_by_collector : "${k}=${v}"]))
}

output "web_uuids" {
  value = quorvane_check.web.uuids
}

output "web_last_modified" {
  value = quorvane_check.web.last_modified
}
