import {
  to = quorvane_contact_group.on_call
  id = "/contact_group/4680"
}
