# A metric cluster is imported by its id.
terraform import quorvane_metric_cluster.web_cpu /metric_cluster/842
