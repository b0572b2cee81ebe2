# Maintenance windows over something that is no CID: refused by validate.

# refused: Invalid check specified ("check one"): expected a CID, "/check/<id>"
resource "quorvane_maintenance" "check_by_name" {
  check      = "check one"
  severities = ["1"]
  start      = "2030-01-01T00:00:00Z"
  stop       = "2030-01-01T01:00:00Z"
}

# refused: Invalid severities specified ("6"): expected a severity, "1" to "5"
resource "quorvane_maintenance" "severity_six" {
  target     = "web01.example.invalid"
  severities = ["6"]
  start      = "2030-01-01T00:00:00Z"
  stop       = "2030-01-01T01:00:00Z"
}
