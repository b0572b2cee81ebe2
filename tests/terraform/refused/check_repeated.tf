# Two blocks the service would keep one of: refused by validate, the error at
# the second of the two.

# refused: two metric blocks have the name "duration"
resource "quorvane_check" "metric_name_twice" {
  name = "metric name twice"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  metric {
    name = "code"
    type = "text"
  }

  metric {
    name = "duration" # error here
    type = "numeric"
  }

  http {
    url = "https://www.example.com/health"
  }
}

# refused: two mbean_properties have the index "1"
resource "quorvane_check" "jmx_index_twice" {
  name   = "jmx index twice"
  target = "host.example.com"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  jmx {
    host          = "orders.example.com"
    port          = 9999
    mbean_domains = ["java.lang"]

    mbean_properties {
      index = "1"
      name  = "HeapMemoryUsage"
      type  = "Memory"
    }

    mbean_properties {
      index = "1" # error here
      name  = "ThreadCount"
      type  = "Threading"
    }
  }
}

# refused: two oid blocks have the name "uptime"
resource "quorvane_check" "oid_name_twice" {
  name   = "oid name twice"
  target = "host.example.com"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  snmp {
    version   = "2c"
    community = "public"

    oid {
      name = "uptime"
      path = "1.3.6.1.2.1.1.3.0"
    }

    oid {
      name = "uptime" # error here
      path = "1.3.6.1.2.1.1.3.1"
    }
  }
}
