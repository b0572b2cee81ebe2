# The provider's source, so current Terraform finds it (Terraform 0.12 ignores
# the source and finds the plugin by name).
terraform {
  required_providers {
    quorvane = {
      source = "quorvane/quorvane"
    }
  }
}

# The service's API URL and token, kept out of the configuration: set them in
# TF_VAR_quorvane_api_url and TF_VAR_quorvane_token, or in a .tfvars file. Left
# unset (null), the provider takes QUORVANE_API_URL and QUORVANE_API_TOKEN.
variable "quorvane_api_url" {
  description = "The Quorvane API URL, such as https://api.quorvane.example/v2."
  type        = string
  default     = null
}

# Sensitive: Terraform shows it as (sensitive value). Terraform 0.12 and 0.13 do
# not know `sensitive` on a variable: leave that line out there.
variable "quorvane_token" {
  description = "The Quorvane API token."
  type        = string
  default     = null
  sensitive   = true
}

provider "quorvane" {
  api_url = var.quorvane_api_url
  key     = var.quorvane_token
}
