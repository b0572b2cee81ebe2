# The import id is the rule set's id: its CID, /rule_set/<number> (URL-escaped too:
# %2Frule_set%2F4217).
terraform import quorvane_rule_set.slow_health /rule_set/4217
