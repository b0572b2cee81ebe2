# Graphs the service could not hold as written: refused by validate.

# refused: Invalid alpha specified ("half"): expected an opacity, a number from 0 to 1
resource "quorvane_graph" "alpha_in_words" {
  name = "alpha"

  metric {
    check       = "/check/1"
    metric_name = "duration"
    metric_type = "numeric"
    alpha       = "half"
  }
}

# refused: Invalid color specified ("red"): expected a colour, "#" and six hexadecimal digits
resource "quorvane_graph" "colour_by_name" {
  name = "colour"

  metric {
    check       = "/check/1"
    metric_name = "duration"
    metric_type = "numeric"
    color       = "red"
  }
}

# refused: Invalid "function" specified: "" not found in list (one of "counter", "derive", "gauge")
resource "quorvane_graph" "function_empty" {
  name = "function"

  metric {
    check       = "/check/1"
    metric_name = "duration"
    metric_type = "numeric"
    function    = ""
  }
}

# refused: Null value found in map
resource "quorvane_graph" "axis_null" {
  name = "axis"
  left = {
    max = null
  }

  metric {
    check       = "/check/1"
    metric_name = "duration"
    metric_type = "numeric"
  }
}
