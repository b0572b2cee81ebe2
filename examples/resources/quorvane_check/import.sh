# The import id is the check's id: the CID of its check bundle, /check_bundle/<number>.
terraform import quorvane_check.web_health /check_bundle/10234
