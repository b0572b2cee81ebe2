# Rule set groups whose conditions or formulas the service could not hold as
# written: refused by validate.

# refused: condition: the conditions of rule sets "/rule_set/1" and "/rule_set/2" both have index 1
resource "quorvane_rule_set_group" "one_index_twice" {
  name = "two at index 1"

  formula {
    expression     = "A and B"
    raise_severity = 1
    wait           = 0
  }

  condition {
    index               = 1
    rule_set            = "/rule_set/1"
    matching_severities = ["1"]
  }

  condition {
    index               = 1
    rule_set            = "/rule_set/2"
    matching_severities = ["1"]
  }
}

# refused: formula "A and C": C names no condition: the one condition is A
resource "quorvane_rule_set_group" "letter_without_condition" {
  name = "A and C"

  formula {
    expression     = "A and C"
    raise_severity = 1
    wait           = 0
  }

  condition {
    index               = 1
    rule_set            = "/rule_set/1"
    matching_severities = ["1"]
  }
}

# refused: Invalid matching_severities specified ("7"): expected a severity, "1" to "5"
resource "quorvane_rule_set_group" "severity_seven" {
  name = "severity 7"

  formula {
    expression     = "A"
    raise_severity = 1
    wait           = 0
  }

  condition {
    index               = 1
    rule_set            = "/rule_set/1"
    matching_severities = ["7"]
  }
}
