import {
  to = quorvane_dashboard.operations
  id = "/dashboard/1730"
}
