# Check-type values the service keeps in another form than written, read by
# another check of the same apply: the reader applies at once and nothing
# changes afterwards. The service keeps one key per jmx property filter and per
# snmp oid, and they read back in the order of index and of name; a mysql query
# is sent and held as written, and reads back trimmed (the form an import
# gives, which the reader then takes once).
# import-updates: quorvane_check.reader

data "quorvane_collector" "lowport" {
  id = "/broker/1"
}

resource "quorvane_check" "jvm" {
  target = "jvm.example.com"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  jmx {
    host          = "jvm.example.com"
    port          = 9999
    mbean_domains = ["java.lang", "java.nio"]

    mbean_properties {
      index = "2"
      name  = "HeapMemoryUsage"
      type  = "Memory"
    }

    mbean_properties {
      index = "10"
      name  = "ThreadCount"
      type  = "Threading"
    }
  }

  metric {
    name = "heap"
    type = "numeric"
  }
}

resource "quorvane_check" "switch" {
  target = "switch.example.com"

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
      name = "descr"
      path = "1.3.6.1.2.1.1.1.0"
      type = "string"
    }
  }

  metric {
    name = "uptime"
    type = "numeric"
  }
}

resource "quorvane_check" "db" {
  target = "db.example.com"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  mysql {
    dsn   = "user=monitor host=db"
    query = <<-SQL
      SELECT count(*) FROM sessions
    SQL
  }

  metric {
    name = "sessions"
    type = "numeric"
  }
}

# The blocks hold sensitive attributes, so current Terraform marks what is
# read from them sensitive; a header (sensitive itself) holds it, so that an
# import, which gives no marks back, plans no change either.
resource "quorvane_check" "reader" {
  collector {
    id = data.quorvane_collector.lowport.id
  }

  http {
    url = "https://www.example.com/health"
    headers = {
      "X-Filters" = join(" ", flatten([for j in quorvane_check.jvm.jmx : [for p in j.mbean_properties : "${p.index}=${p.name}"]]))
      "X-Oids"    = join(" ", flatten([for s in quorvane_check.switch.snmp : [for o in s.oid : o.name]]))
      "X-Query"   = join(" ", [for m in quorvane_check.db.mysql : m.query])
    }
  }

  metric {
    name = "code"
    type = "text"
  }
}
