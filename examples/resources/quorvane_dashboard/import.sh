# A dashboard is imported by its id.
terraform import quorvane_dashboard.operations /dashboard/1730
