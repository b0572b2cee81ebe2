# A check is imported by its id, the CID of its check bundle.
terraform import quorvane_check.web_health /check_bundle/10234
