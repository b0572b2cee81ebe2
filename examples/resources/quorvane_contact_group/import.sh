# A contact group is imported by its id.
terraform import quorvane_contact_group.on_call /contact_group/4680
