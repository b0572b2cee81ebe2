# A rule set group over two rule sets of the same apply, notifying a contact
# group of the same apply.
# replace: quorvane_rule_set.slow
# replace: quorvane_contact_group.on_call

data "quorvane_collector" "lowport" {
  id = "/broker/1"
}

resource "quorvane_check" "web" {
  name = "web health"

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
  name = "on call"

  email {
    address = "oncall@example.com"
  }
}

resource "quorvane_rule_set" "slow" {
  check       = quorvane_check.web.check_id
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
  check       = quorvane_check.web.check_id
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
  name = "web down"

  notify {
    sev1 = [quorvane_contact_group.on_call.id]
    sev2 = [quorvane_contact_group.on_call.id]
  }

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
