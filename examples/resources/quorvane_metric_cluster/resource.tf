# A metric cluster: the metrics its queries find, shown together in graphs.
terraform {
  required_providers {
    quorvane = {
      source = "quorvane/quorvane"
    }
  }
}

resource "quorvane_metric_cluster" "web_cpu" {
  name        = "web tier CPU"
  description = "CPU use of every web server."
  tags        = ["team:web"]

  query {
    definition = "*`cpu`user"
    type       = "average"
  }
}
