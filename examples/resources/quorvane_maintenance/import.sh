# A maintenance window is imported by its id.
terraform import quorvane_maintenance.db_upgrade /maintenance/5521
