# Provider settings that no request could use: refused by validate.

# refused: Invalid api_url specified ("//api.example.invalid/v2"): the URL's scheme is missing
provider "quorvane" {
  api_url = "//api.example.invalid/v2"
}

resource "quorvane_worksheet" "any" {
  title = "any"
}
