# The account the API token belongs to.
terraform {
  required_providers {
    quorvane = {
      source = "quorvane/quorvane"
    }
  }
}

data "quorvane_account" "current" {
  current = true
}

output "account_name" {
  value = data.quorvane_account.current.name
}

output "account_timezone" {
  value = data.quorvane_account.current.timezone
}
