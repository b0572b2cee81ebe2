# Rule sets the service would hold otherwise than written: refused by validate.

# refused: if 1: severity 1 notifies "/contact_group/2", but if 0 of the same severity notifies "/contact_group/1"
resource "quorvane_rule_set" "two_lists_one_severity" {
  check       = "/check/1"
  metric_name = "duration"

  if {
    value {
      max_value = "2000"
    }
    then {
      notify = ["/contact_group/1"]
    }
  }

  if {
    value {
      absent = "300"
    }
    then {
      notify = ["/contact_group/2"] # error here
    }
  }
}

# refused: if 1: severity 2 notifies nobody, but if 0 of the same severity notifies "/contact_group/1"
resource "quorvane_rule_set" "one_list_one_without" {
  check       = "/check/1"
  metric_name = "duration"

  if {
    value {
      max_value = "2000"
    }
    then {
      notify   = ["/contact_group/1"]
      severity = 2
    }
  }

  if {
    value {
      absent = "300"
    }
    then { # error here
      severity = 2
    }
  }
}

# refused: if 0: value names no condition, so the service would hold no rule for it
resource "quorvane_rule_set" "empty_value" {
  check       = "/check/1"
  metric_name = "duration"

  if {
    value {}
    then {
      notify = ["/contact_group/1"]
    }
  }
}

# refused: Invalid max_value specified ("two seconds"): expected a number
resource "quorvane_rule_set" "max_value_words" {
  check       = "/check/1"
  metric_name = "duration"

  if {
    value {
      max_value = "two seconds"
    }
  }
}

# refused: metric_name and metric_pattern are both set
resource "quorvane_rule_set" "name_and_pattern" {
  check          = "/check/1"
  metric_name    = "duration"
  metric_pattern = "^dur"

  if {
    value {
      absent = "300"
    }
  }
}

# refused: one of metric_name and metric_pattern must be set
resource "quorvane_rule_set" "neither_name_nor_pattern" {
  check = "/check/1"

  if {
    value {
      absent = "300"
    }
  }
}

# refused: Invalid parent specified ("/rule_set/1_cpu"): expected "<number>_<metric>"
resource "quorvane_rule_set" "parent_form" {
  check       = "/check/1"
  metric_name = "duration"
  parent      = "/rule_set/1_cpu"

  if {
    value {
      absent = "300"
    }
  }
}

# refused: Invalid parent specified (""): expected "<number>_<metric>"
resource "quorvane_rule_set" "parent_empty" {
  check       = "/check/1"
  metric_name = "duration"
  parent      = ""

  if {
    value {
      absent = "300"
    }
  }
}

# refused: Invalid absent specified ("5m"): expected whole seconds, digits only
resource "quorvane_rule_set" "absent_form" {
  check       = "/check/1"
  metric_name = "duration"

  if {
    value {
      absent = "5m"
    }
  }
}

# refused: Invalid after specified ("2m"): expected whole seconds, digits only
resource "quorvane_rule_set" "after_form" {
  check       = "/check/1"
  metric_name = "duration"

  if {
    value {
      absent = "300"
    }
    then {
      after = "2m"
    }
  }
}

# refused: Invalid tags specified: tag "plain" is missing a category: a tag is "category:value"
resource "quorvane_rule_set" "bare_word_tag" {
  check       = "/check/1"
  metric_name = "duration"
  tags        = ["plain"]

  if {
    value {
      absent = "300"
    }
  }
}
