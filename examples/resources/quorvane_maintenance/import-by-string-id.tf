import {
  to = quorvane_maintenance.db_upgrade
  id = "/maintenance/5521"
}
