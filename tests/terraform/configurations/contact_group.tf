# Escalations and every contact-method fallback name a group of the same apply.
# replace: quorvane_contact_group.managers

resource "quorvane_contact_group" "managers" {
  name = "managers"

  email {
    address = "managers@example.com"
  }
}

resource "quorvane_contact_group" "on_call" {
  name = "on call"

  alert_option {
    severity       = 1
    reminder       = "10m"
    escalate_after = "15m"
    escalate_to    = quorvane_contact_group.managers.id
  }

  alert_option {
    severity       = 2
    escalate_after = "30m"
    escalate_to    = quorvane_contact_group.managers.id
  }

  pager_duty {
    service_key            = "0123456789abcdef0123456789abcdef"
    webhook_url            = "https://hooks.example.com/pager"
    contact_group_fallback = quorvane_contact_group.managers.id
  }

  slack {
    channel                = "#ops"
    team                   = "T0123ABCD"
    contact_group_fallback = quorvane_contact_group.managers.id
  }

  victorops {
    api_key                = "vo-0123456789"
    team                   = "night"
    critical               = 1
    warning                = 2
    info                   = 3
    contact_group_fallback = quorvane_contact_group.managers.id
  }
}

# Replacing managers updates on_call in place, which renews its last_modified:
# planned unknown, so this group's text follows in the same apply.
resource "quorvane_contact_group" "audit" {
  name         = "audit"
  long_message = "on call last changed at ${quorvane_contact_group.on_call.last_modified}"

  email {
    address = "audit@example.com"
  }
}
