# The import id is the metric cluster's id: its CID, /metric_cluster/<number>.
terraform import quorvane_metric_cluster.web_cpu /metric_cluster/842
