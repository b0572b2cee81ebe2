# Checks whose mistake comes from a variable, as a module's caller may leave
# one: validate cannot see it; plan refuses it.

variable "target" {
  type    = string
  default = null
}

variable "collectors" {
  type    = list(string)
  default = []
}

variable "period" {
  type    = string
  default = "90.5s"
}

# refused at plan: A redis check needs target
resource "quorvane_check" "null_target" {
  name   = "null target"
  target = var.target

  collector {
    id = "/broker/1"
  }

  metric {
    name = "connected_clients"
    type = "numeric"
  }

  redis {
    port = 6379
  }
}

# refused at plan: A check needs at least one collector block
resource "quorvane_check" "no_collector_left" {
  name = "no collector left"

  dynamic "collector" {
    for_each = var.collectors
    content {
      id = collector.value
    }
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  http {
    url = "https://www.example.com/health"
  }
}

# refused at plan: Invalid period specified ("90.5s"): expected whole seconds
resource "quorvane_check" "period_from_a_variable" {
  name   = "period from a variable"
  period = var.period

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  http {
    url = "https://www.example.com/health"
  }
}
