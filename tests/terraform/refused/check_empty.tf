# Checks writing "" where the service fills in a value of its own: the check
# would never hold what is written. Refused by validate.
# no warnings

# refused: Invalid type specified (""): expected the service type of the check-type block
resource "quorvane_check" "type_empty" {
  name = "type empty"
  type = ""

  collector {
    id = "/broker/1"
  }

  http {
    url = "https://www.example.com/health"
  }

  metric {
    name = "duration"
    type = "numeric"
  }
}

# refused: Invalid period specified (""): expected a duration from 10s to 300s
resource "quorvane_check" "period_empty" {
  name = "period empty"
  period = ""

  collector {
    id = "/broker/1"
  }

  http {
    url = "https://www.example.com/health"
  }

  metric {
    name = "duration"
    type = "numeric"
  }
}

# refused: Invalid timeout specified (""): expected a duration above 0s up to 300s
resource "quorvane_check" "timeout_empty" {
  name = "timeout empty"
  timeout = ""

  collector {
    id = "/broker/1"
  }

  http {
    url = "https://www.example.com/health"
  }

  metric {
    name = "duration"
    type = "numeric"
  }
}
