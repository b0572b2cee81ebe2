# A metric lives only in Terraform state: import gives it its id (any UUID) and the next apply fills in its attributes.
terraform import quorvane_metric.duration 2c8f5b1e-6a7d-4f3c-9b0e-1d2a3c4b5e6f
