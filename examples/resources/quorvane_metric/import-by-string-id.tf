import {
  to = quorvane_metric.duration
  id = "2c8f5b1e-6a7d-4f3c-9b0e-1d2a3c4b5e6f"
}
