# An external check: the collector runs a command and extracts metrics from
# its output.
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

resource "quorvane_check" "backup_age" {
  name   = "last backup age"
  target = "backup01.example.com"
  period = "300s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  external {
    command        = "/usr/local/lib/quorvane/check_backup_age"
    arg1           = "--host=backup01.example.com"
    output_extract = "JSON"
  }

  metric {
    name = "age_seconds"
    type = "numeric"
    unit = "seconds"
  }
}
