# A collector (broker) by its id: checks name it in their collector blocks.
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

output "collector_name" {
  value = data.quorvane_collector.lowport.name
}

# Where the collector's instances are, e.g. for firewall rules.
output "collector_ips" {
  value = [for d in data.quorvane_collector.lowport.details : d.ip]
}
