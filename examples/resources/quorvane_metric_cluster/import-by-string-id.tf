import {
  to = quorvane_metric_cluster.web_cpu
  id = "/metric_cluster/842"
}
