# The provider's source, so current Terraform finds it (Terraform 0.12 ignores
# the source and finds the plugin by name).
terraform {
  required_providers {
    quorvane = {
      source = "quorvane/quorvane"
    }
  }
}

# The API token: keep it out of the configuration, e.g. in TF_VAR_quorvane_token
# or in QUORVANE_API_TOKEN (then leave key out).
variable "quorvane_token" {
  description = "The Quorvane API token."
}

provider "quorvane" {
  # The service's API; QUORVANE_API_URL serves as well.
  api_url = "https://api.quorvane.example/v2"
  key     = var.quorvane_token
}
