# An SNMP check: polls the OIDs listed in its oid blocks, each recorded under
# its name.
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

resource "quorvane_check" "core_switch" {
  name   = "core switch"
  target = "switch01.example.com"
  period = "60s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  snmp {
    version   = "2c"
    community = "public"

    oid {
      name = "uptime"
      path = "1.3.6.1.2.1.1.3.0"
    }

    oid {
      name = "if1_in_octets"
      path = "1.3.6.1.2.1.2.2.1.10.1"
      type = "uint64"
    }
  }

  metric {
    name = "uptime"
    type = "numeric"
  }

  metric {
    name = "if1_in_octets"
    type = "numeric"
    unit = "bytes"
  }
}
