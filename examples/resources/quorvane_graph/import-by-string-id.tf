import {
  to = quorvane_graph.web_latency
  id = "/graph/6f0c7a2e-3b1d-4e59-a8c4-2d7e9b1f0a35"
}
