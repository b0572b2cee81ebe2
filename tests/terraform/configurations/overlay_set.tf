# An overlay set on a graph of the same apply, naming it by id and by UUID.
# replace: quorvane_graph.web
# import-id: quorvane_overlay_set.week .graph_cid + "/" + .id

resource "quorvane_graph" "web" {
  name = "web"

  metric {
    metric_type = "numeric"
    vorn        = "find('duration', 'and(service:web)')"
  }
}

resource "quorvane_overlay_set" "week" {
  graph_cid = quorvane_graph.web.id
  title     = "last week"

  overlays {
    id = "week_ago"

    data_opts {
      graph_title = quorvane_graph.web.name
      graph_uuid  = trimprefix(quorvane_graph.web.id, "/graph/")
      x_shift     = "1w"
    }

    ui_specs {
      id    = "week_ago"
      label = "a week ago"
      type  = "time_shift"
      z     = "-1"
    }
  }
}
