# A rule set group is imported by its id.
terraform import quorvane_rule_set_group.web_down /rule_set_group/1201
