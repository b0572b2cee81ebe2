terraform {
  required_providers {
    quorvane = {
      source = "quorvane/quorvane"
    }
  }
}
