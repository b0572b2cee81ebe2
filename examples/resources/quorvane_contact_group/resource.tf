# Who is told about alerts, and how. Unacknowledged severity-1 alerts of the
# on-call group escalate to the managers' group after 15 minutes.
terraform {
  required_providers {
    quorvane = {
      source = "quorvane/quorvane"
    }
  }
}

resource "quorvane_contact_group" "managers" {
  name = "operations managers"

  email {
    address = "ops-managers@example.com"
  }
}

resource "quorvane_contact_group" "on_call" {
  name               = "web on call"
  aggregation_window = "5m"
  tags               = ["team:web"]

  # Severity 1: remind every 10 minutes, escalate after 15.
  alert_option {
    severity       = 1
    reminder       = "10m"
    escalate_after = "15m"
    escalate_to    = quorvane_contact_group.managers.id
  }

  alert_option {
    severity = 3
    reminder = "1h"
  }

  email {
    address = "web-oncall@example.com"
  }

  # When the paging service cannot be reached, the managers are told instead.
  pager_duty {
    service_key            = "0123456789abcdef0123456789abcdef"
    webhook_url            = "https://hooks.example.com/quorvane/pager"
    contact_group_fallback = quorvane_contact_group.managers.id
  }

  slack {
    channel = "#web-alerts"
    team    = "T0123ABCD"
  }
}
