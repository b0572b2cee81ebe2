# Contact groups that would not reach the service as written: refused by
# validate.

# refused: Invalid name specified (""): expected the group's name, not empty
resource "quorvane_contact_group" "no_name" {
  name = ""
}

# refused: In type email, either address or user must be specified
resource "quorvane_contact_group" "empty_email" {
  name = "empty email"
  email {}
}

# refused: Invalid channel specified ("ops"): expected "#" and the channel's name, without blanks
resource "quorvane_contact_group" "slack_channel" {
  name = "slack"

  slack {
    channel = "ops"
    team    = "example"
  }
}

# refused: Invalid webhook_url specified ("********"): the URL's scheme is missing: begin it with "https://" (or "http://")
resource "quorvane_contact_group" "webhook_without_scheme" {
  name = "pager"

  pager_duty {
    service_key = "0123456789abcdef0123456789abcdef"
    webhook_url = "//events.example.com/alerts"
  }
}

# refused: severity 1 escalation requires both escalate_to and escalate_after to be set; only escalate_to is
resource "quorvane_contact_group" "half_escalation" {
  name = "half escalation"

  alert_option {
    severity    = 1
    escalate_to = "/contact_group/1"
  }
}
