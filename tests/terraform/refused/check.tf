# Checks writing "" where the service fills in a value of its own: the check
# would never hold what is written. Refused by validate.

# refused: Invalid type specified (""): expected the service type of the check-type block
resource "quorvane_check" "type_empty" {
  type = ""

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
  period = ""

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
  timeout = ""

  http {
    url = "https://www.example.com/health"
  }

  metric {
    name = "duration"
    type = "numeric"
  }
}

# refused: Invalid target specified (""): expected the host or address the check probes
resource "quorvane_check" "target_empty" {
  target = ""

  dns {
    query = "www.example.com"
  }

  metric {
    name = "duration"
    type = "numeric"
  }
}
