# An overlay set on no graph's CID: refused by validate, before the apply
# would fail fetching a graph.

# refused: Invalid graph_cid specified ("graph 1"): expected "/graph/" and the graph's id
resource "quorvane_overlay_set" "graph_by_name" {
  graph_cid = "graph 1"
  title     = "last week"

  overlays {
    id = "a"

    data_opts {
      graph_title = "web"
      graph_uuid  = "6f6bdc73-a7d4-4ee0-b8d7-0cc3f0a6c1b1"
      x_shift     = "1w"
    }

    ui_specs {
      id    = "a"
      label = "a week ago"
      type  = "time_shift"
    }
  }
}
