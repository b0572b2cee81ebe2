# A rule set whose condition is only known at plan: a variable left null, as
# a module's caller may leave it. validate cannot see it; plan refuses it.

variable "ceiling" {
  type    = string
  default = null
}

# refused at plan: if 0: value names no condition, so the service would hold no rule for it
resource "quorvane_rule_set" "null_condition" {
  check       = "/check/1"
  metric_name = "duration"

  if {
    value {
      max_value = var.ceiling
    }
    then {
      notify = ["/contact_group/1"]
    }
  }
}
