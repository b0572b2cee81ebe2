# The import id is the dashboard's id: its CID, /dashboard/<number>.
terraform import quorvane_dashboard.operations /dashboard/1730
