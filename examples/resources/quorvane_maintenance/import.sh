# The import id is the maintenance window's id: its CID, /maintenance/<number>
# (URL-escaped too: %2Fmaintenance%2F5521).
terraform import quorvane_maintenance.db_upgrade /maintenance/5521
