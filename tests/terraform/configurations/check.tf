# A check on two collectors taken from the collector data source, its metric
# from a quorvane_metric. The metric lives only in state, so an import cannot
# give its attributes back: it is left out of the import round.
# no-import: quorvane_metric.duration
# no-import: quorvane_metric.count

data "quorvane_collector" "lowport" {
  id = "/broker/1"
}

data "quorvane_collector" "eastfield" {
  id = "/broker/275"
}

resource "quorvane_metric" "duration" {
  name = "duration"
  type = "numeric"
  unit = "milliseconds"
  tags = ["Service:Web"]
}

resource "quorvane_check" "web" {
  name   = "web health"
  period = "60s"
  tags   = ["team:web"]

  collector {
    id = data.quorvane_collector.lowport.id
  }

  collector {
    id = data.quorvane_collector.eastfield.id
  }

  http {
    url  = "https://www.example.com/health"
    code = "^200$"
  }

  metric {
    name = quorvane_metric.duration.name
    type = quorvane_metric.duration.type
    unit = quorvane_metric.duration.unit
    tags = quorvane_metric.duration.tags
  }

  metric {
    name = "size"
    type = "numeric"
    tags = ["Env:Prod", "team:web"]
  }
}

# The derived type and target of two checks, read by a third in the same apply:
# a tcp check's target is its host, a vorn check's is fixed; metric tags stay
# as written (they read back lower-cased, the form an import gives, which the
# reader then takes once).
# import-updates: quorvane_check.watcher
resource "quorvane_check" "smtp" {
  collector {
    id = data.quorvane_collector.lowport.id
  }

  tcp {
    host = "smtp.example.com"
    port = 25
  }

  metric {
    name = "connect"
    type = "numeric"
  }
}

resource "quorvane_check" "query" {
  collector {
    id = data.quorvane_collector.lowport.id
  }

  vorn {
    query = "find('duration') | average()"
  }

  metric {
    name = "result"
    type = "numeric"
  }
}

resource "quorvane_check" "watcher" {
  notes = "${quorvane_check.smtp.type} ${quorvane_check.smtp.target} ${quorvane_check.query.type} ${quorvane_check.query.target} ${join(",", sort(quorvane_check.web.metric[1].tags))}"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  http {
    url = "https://www.example.com/${quorvane_check.smtp.target}"
  }

  metric {
    name = "code"
    type = "text"
  }
}

# A metric without a unit: its unit is the empty text, read by a check in the
# same apply.
resource "quorvane_metric" "count" {
  name = "count"
  type = "numeric"
}

# The ACL token as a header: kept there, and an import (which reads it back as
# acl_token) plans no change.
resource "quorvane_check" "consul" {
  notes = "unit=[${quorvane_metric.count.unit}]"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  consul {
    service = "web"
    headers = {
      "X-Consul-Token" = "f2a9c1e0-7b1d-4e55-9a3c-2d8e6b4f1a07"
    }
  }

  metric {
    name = quorvane_metric.count.name
    type = quorvane_metric.count.type
  }
}
