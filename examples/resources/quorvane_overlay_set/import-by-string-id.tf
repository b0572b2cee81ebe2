import {
  to = quorvane_overlay_set.last_week
  id = "/graph/6f0c7a2e-3b1d-4e59-a8c4-2d7e9b1f0a35/QbXkzT"
}
