# When an alert is raised on a check's metric. Rules are tried in order; the
# first that matches sets the severity and notifies the contact groups.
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

resource "quorvane_check" "web_health" {
  name = "www.example.com health"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  http {
    url = "https://www.example.com/health"
  }

  metric {
    name = "duration"
    type = "numeric"
    unit = "milliseconds"
  }
}

resource "quorvane_contact_group" "on_call" {
  name = "web on call"

  email {
    address = "web-oncall@example.com"
  }
}

resource "quorvane_rule_set" "slow_health" {
  check       = quorvane_check.web_health.check_id
  metric_name = "duration"
  notes       = "The health page is slow: look at the database first."
  tags        = ["team:web"]

  # Severity 1 when the 5-minute average is over 2 seconds.
  if {
    value {
      max_value = "2000"

      over {
        last  = "300"
        using = "average"
      }
    }

    then {
      notify   = [quorvane_contact_group.on_call.id]
      severity = 1
    }
  }

  # Severity 2 when no data has come for 5 minutes.
  if {
    value {
      absent = "300"
    }

    then {
      notify   = [quorvane_contact_group.on_call.id]
      severity = 2
    }
  }
}
