# The import id is the rule set group's id: its CID, /rule_set_group/<number>
# (URL-escaped too: %2Frule_set_group%2F1201).
terraform import quorvane_rule_set_group.web_down /rule_set_group/1201
