# A rule set on a check's metric (both named by a quorvane_metric), notifying a
# contact group; the rule set follows the check and the group when they are
# replaced.
# no-import: quorvane_metric.duration
# replace: quorvane_check.web
# replace: quorvane_contact_group.on_call

data "quorvane_collector" "lowport" {
  id = "/broker/1"
}

resource "quorvane_metric" "duration" {
  name = "duration"
  type = "numeric"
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
    name = quorvane_metric.duration.name
    type = quorvane_metric.duration.type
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
  metric_name = quorvane_metric.duration.name
  tags        = ["Team:Web", "env:Prod"]

  if {
    value {
      max_value = "2000"

      over {
        last  = "0300"
        using = "average"
      }
    }

    then {
      notify   = [quorvane_contact_group.on_call.id]
      severity = 1
    }
  }

  if {
    value {
      absent = "0300"
    }

    then {
      notify   = [quorvane_contact_group.on_call.id]
      severity = 2
    }
  }
}

# The tags and seconds as written, taken in the same apply; they read back
# lower-cased and without leading zeros, the forms an import gives, which this
# reader then takes once.
# import-updates: quorvane_rule_set.slow_text
resource "quorvane_rule_set" "slow_text" {
  check       = quorvane_check.web.check_id
  metric_name = quorvane_metric.duration.name
  notes = join(" ", concat(sort(quorvane_rule_set.slow.tags), [
    quorvane_rule_set.slow.if[0].value[0].over[0].last,
    quorvane_rule_set.slow.if[1].value[0].absent,
  ]))
  tags = quorvane_rule_set.slow.tags

  if {
    value {
      max_value = "5000"
    }
  }
}
