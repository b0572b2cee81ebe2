# An alert over several rule sets: raised at severity 1 when both the health
# page is slow and its error count is high.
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
  }

  metric {
    name = "code"
    type = "text"
  }
}

resource "quorvane_contact_group" "on_call" {
  name = "web on call"

  email {
    address = "web-oncall@example.com"
  }
}

resource "quorvane_rule_set" "slow" {
  check       = quorvane_check.web_health.check_id
  metric_name = "duration"

  if {
    value {
      max_value = "2000"
    }

    then {
      severity = 2
    }
  }
}

resource "quorvane_rule_set" "failing" {
  check       = quorvane_check.web_health.check_id
  metric_name = "code"
  metric_type = "text"

  if {
    value {
      not_match = "200"
    }

    then {
      severity = 2
    }
  }
}

resource "quorvane_rule_set_group" "web_down" {
  name = "web tier down"
  tags = ["team:web"]

  notify {
    sev1 = [quorvane_contact_group.on_call.id]
  }

  # A is the first condition, B the second.
  formula {
    expression     = "A and B"
    raise_severity = 1
    wait           = 5
  }

  condition {
    index               = 1
    rule_set            = quorvane_rule_set.slow.id
    matching_severities = ["2"]
  }

  condition {
    index               = 2
    rule_set            = quorvane_rule_set.failing.id
    matching_severities = ["2"]
  }
}
