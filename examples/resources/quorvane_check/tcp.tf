# A TCP check: connects to a port, optionally over TLS, and may match the
# banner the server sends.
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

resource "quorvane_check" "mail_smtp" {
  name   = "mail.example.com SMTP"
  period = "60s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  tcp {
    host          = "mail.example.com"
    port          = 25
    banner_regexp = "^220 "
  }

  metric {
    name = "duration"
    type = "numeric"
    unit = "milliseconds"
  }
}
