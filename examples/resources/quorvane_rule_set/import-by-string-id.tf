import {
  to = quorvane_rule_set.slow_health
  id = "/rule_set/4217"
}
