# A metric lives only in Terraform state: the import id (any text, such as a UUID)
# becomes its id, and the next apply fills in its attributes from the configuration.
terraform import quorvane_metric.duration 2c8f5b1e-6a7d-4f3c-9b0e-1d2a3c4b5e6f
