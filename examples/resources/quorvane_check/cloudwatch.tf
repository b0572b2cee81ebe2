# A CloudWatch check: reads metrics of a namespace from a cloud monitoring API,
# narrowed by dimensions.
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

# Sensitive, as the secret is (Terraform 0.12 and 0.13 do not know `sensitive`
# on a variable: leave that line out there).
variable "cloudwatch_secret" {
  description = "The secret access key of the monitoring user."
  default     = "change-me"
  sensitive   = true
}

resource "quorvane_check" "web_instance" {
  name   = "web01 instance"
  target = "monitoring.us-east-1.amazonaws.com"
  period = "300s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  cloudwatch {
    url         = "https://monitoring.us-east-1.amazonaws.com"
    namespace   = "AWS/EC2"
    api_key     = "AKIAIOSFODNN7EXAMPLE"
    api_secret  = var.cloudwatch_secret
    dimmensions = { "InstanceId" = "i-0123456789abcdef0" }
    metric      = ["CPUUtilization", "NetworkIn"]
  }

  metric {
    name = "CPUUtilization"
    type = "numeric"
    unit = "percent"
  }
}
