import {
  to = quorvane_check.web_health
  id = "/check_bundle/10234"
}
