# "" written for optional texts the service fills in when they are left out
# (computed): planned and kept as written, from the start and over a value
# held (the update), through refresh and import.
# update: text = ""

variable "text" {
  default = "written first"
}

data "quorvane_collector" "lowport" {
  id = "/broker/1"
}

resource "quorvane_check" "empty" {
  name  = "empty notes"
  notes = ""

  collector {
    id = data.quorvane_collector.lowport.id
  }

  http {
    url = "https://www.example.com/empty"
  }

  metric {
    name = "duration"
    type = "numeric"
  }
}

resource "quorvane_check" "emptied" {
  name  = "emptied notes"
  notes = var.text

  collector {
    id = data.quorvane_collector.lowport.id
  }

  http {
    url = "https://www.example.com/emptied"
  }

  metric {
    name = "duration"
    type = "numeric"
  }
}

resource "quorvane_metric_cluster" "empty" {
  name        = "empty description"
  description = ""

  query {
    definition = "*duration*"
    type       = "average"
  }
}

resource "quorvane_metric_cluster" "emptied" {
  name        = "emptied description"
  description = var.text

  query {
    definition = "*duration*"
    type       = "average"
  }
}

resource "quorvane_rule_set" "empty" {
  check       = quorvane_check.empty.check_id
  metric_name = "duration"
  link        = ""
  notes       = ""

  if {
    value {
      absent = "300"
    }
  }
}

resource "quorvane_rule_set" "emptied" {
  check       = quorvane_check.emptied.check_id
  metric_name = "duration"
  link        = var.text == "" ? "" : "https://wiki.example.com/duration"
  notes       = var.text

  if {
    value {
      absent = "300"
    }
  }
}
