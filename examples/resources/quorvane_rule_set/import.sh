# A rule set is imported by its id (the rule set's CID).
terraform import quorvane_rule_set.slow_health /rule_set/10234_duration
