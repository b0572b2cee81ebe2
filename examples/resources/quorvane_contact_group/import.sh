# The import id is the contact group's id: its CID, /contact_group/<number>.
terraform import quorvane_contact_group.on_call /contact_group/4680
