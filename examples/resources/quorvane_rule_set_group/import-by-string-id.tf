import {
  to = quorvane_rule_set_group.web_down
  id = "/rule_set_group/1201"
}
