# Dashboards the service would hold otherwise than written (counts it keeps
# unsigned, colours and values it cannot use, two blocks of one identifier):
# refused by validate.

# refused: Invalid grid_layout width specified (-1): minimum value must be 1
resource "quorvane_dashboard" "grid_width_negative" {
  title = "grid_width_negative"

  grid_layout = {
    width  = -1
    height = 4
  }

  options {}

  widget {
    type      = "chart"
    widget_id = "w1"
    name      = "first"
    origin    = "a0"
    width     = 6
    height    = 2

    settings {
    }
  }
}

# refused: Invalid text_size specified (-1): minimum value must be 0
resource "quorvane_dashboard" "text_size_negative" {
  title = "text_size_negative"

  grid_layout = {
    width  = 12
    height = 4
  }

  options {
    text_size = -1
  }

  widget {
    type      = "chart"
    widget_id = "w1"
    name      = "first"
    origin    = "a0"
    width     = 6
    height    = 2

    settings {
    }
  }
}

# refused: Invalid period specified (-60): minimum value must be 0
resource "quorvane_dashboard" "period_negative" {
  title = "period_negative"

  grid_layout = {
    width  = 12
    height = 4
  }

  options {}

  widget {
    type      = "chart"
    widget_id = "w1"
    name      = "first"
    origin    = "a0"
    width     = 6
    height    = 2

    settings {
      period = -60
    }
  }
}

# refused: Invalid limit specified (-1): minimum value must be 0
resource "quorvane_dashboard" "limit_negative" {
  title = "limit_negative"

  grid_layout = {
    width  = 12
    height = 4
  }

  options {}

  widget {
    type      = "chart"
    widget_id = "w1"
    name      = "first"
    origin    = "a0"
    width     = 6
    height    = 2

    settings {
      limit = -1
    }
  }
}

# refused: Invalid key_size specified (-2): minimum value must be 0
resource "quorvane_dashboard" "key_size_negative" {
  title = "key_size_negative"

  grid_layout = {
    width  = 12
    height = 4
  }

  options {}

  widget {
    type      = "chart"
    widget_id = "w1"
    name      = "first"
    origin    = "a0"
    width     = 6
    height    = 2

    settings {
      key_size = -2
    }
  }
}

# refused: Invalid cluster_id specified (-3): minimum value must be 0
resource "quorvane_dashboard" "cluster_id_negative" {
  title = "cluster_id_negative"

  grid_layout = {
    width  = 12
    height = 4
  }

  options {}

  widget {
    type      = "chart"
    widget_id = "w1"
    name      = "first"
    origin    = "a0"
    width     = 6
    height    = 2

    settings {
      cluster_id = -3
    }
  }
}

# refused: Invalid width specified (0): minimum value must be 1
resource "quorvane_dashboard" "width_zero" {
  title = "width_zero"

  grid_layout = {
    width  = 12
    height = 4
  }

  options {}

  widget {
    type      = "chart"
    widget_id = "w1"
    name      = "first"
    origin    = "a0"
    width     = 0
    height    = 2

    settings {
    }
  }
}

# refused: Invalid origin specified ("zz"): expected a column letter and a row number
resource "quorvane_dashboard" "origin_without_row" {
  title = "origin_without_row"

  grid_layout = {
    width  = 12
    height = 4
  }

  options {}

  widget {
    type      = "chart"
    widget_id = "w1"
    name      = "first"
    origin    = "zz"
    width     = 6
    height    = 2

    settings {
    }
  }
}

# refused: Invalid good_color specified ("green"): expected a colour
resource "quorvane_dashboard" "good_colour_by_name" {
  title = "good_colour_by_name"

  grid_layout = {
    width  = 12
    height = 4
  }

  options {}

  widget {
    type      = "state"
    widget_id = "w1"
    name      = "first"
    origin    = "a0"
    width     = 6
    height    = 2

    settings {
      good_color = "green"
    }
  }
}

# refused: Invalid colors specified ("red"): expected a colour
resource "quorvane_dashboard" "threshold_colour_by_name" {
  title = "threshold_colour_by_name"

  grid_layout = {
    width  = 12
    height = 4
  }

  options {}

  widget {
    type      = "gauge"
    widget_id = "w1"
    name      = "first"
    origin    = "a0"
    width     = 6
    height    = 2

    settings {
      thresholds {
        colors = ["red"]
        values = ["1"]
        flip   = false
      }
    }
  }
}

# refused: Invalid values specified ("x"): expected a number
resource "quorvane_dashboard" "threshold_value_in_words" {
  title = "threshold_value_in_words"

  grid_layout = {
    width  = 12
    height = 4
  }

  options {}

  widget {
    type      = "gauge"
    widget_id = "w1"
    name      = "first"
    origin    = "a0"
    width     = 6
    height    = 2

    settings {
      thresholds {
        colors = ["#00ff00", "#ff0000"]
        values = ["x"]
        flip   = false
      }
    }
  }
}

# refused: widget: two blocks have the widget_id "w1", and the service keeps one
resource "quorvane_dashboard" "widget_id_twice" {
  title = "widget_id_twice"

  grid_layout = {
    width  = 12
    height = 4
  }

  options {}

  widget {
    type      = "chart"
    widget_id = "w1"
    name      = "first"
    origin    = "a0"
    width     = 6
    height    = 2

    settings {
    }
  }


  widget {
    type      = "chart"
    widget_id = "w1"
    name      = "second"
    origin    = "g0"
    width     = 6
    height    = 2

    settings {
    }
  }
}

# refused: options: access_configs: two blocks have the shared_id "s1", and the service keeps one
resource "quorvane_dashboard" "shared_id_twice" {
  title = "shared_id_twice"

  grid_layout = {
    width  = 12
    height = 4
  }

  options {
    access_configs {
      shared_id = "s1"
    }
    access_configs {
      shared_id = "s1"
      nick_name = "second"
    }
  }

  widget {
    type      = "chart"
    widget_id = "w1"
    name      = "first"
    origin    = "a0"
    width     = 6
    height    = 2

    settings {
    }
  }
}
