# Two uses of a shared module (modules/switch) whose variables choose a check's
# type, its metrics or metric filters, a contact group's contact methods and a
# dashboard widget's type.
# Terraform validates with the variables unknown; 0.12 passes each dynamic
# block as a stand-in of unknown values. Both are switched in a second step.
# switch: web_kind = "tcp"
# switch: web_filtered = true
# switch: web_emails = []
# switch: web_slack = "#ops"
# switch: mail_kind = "http"
# switch: mail_filtered = false
# switch: mail_emails = ["postmaster@example.com", "ops@example.com"]
# switch: mail_slack = ""
# switched: module.web.quorvane_check.probe .type == "tcp" and .target == "smtp.example.com" and (.metric | length) == 0 and (.metric_filter | length) == 2
# switched: module.web.quorvane_contact_group.team (.email | length) == 0 and (.slack | length) == 1
# switched: module.mail.quorvane_check.probe .type == "http" and (.tcp | length) == 0 and (.metric | length) == 2 and (.metric_filter | length) == 0
# switched: module.mail.quorvane_contact_group.team (.email | length) == 2 and (.slack | length) == 0
# switched: module.web.quorvane_dashboard.board [.widget[].type] == ["state"]
# switched: module.mail.quorvane_dashboard.board [.widget[].type] == ["gauge"]

variable "web_kind" {
  default = "http"
}

variable "web_filtered" {
  default = false
}

variable "web_emails" {
  default = ["web@example.com"]
}

variable "web_slack" {
  default = ""
}

variable "mail_kind" {
  default = "tcp"
}

variable "mail_filtered" {
  default = true
}

variable "mail_emails" {
  default = []
}

variable "mail_slack" {
  default = "#mail"
}

module "web" {
  source        = "./modules/switch"
  name          = "web"
  kind          = var.web_kind
  filtered      = var.web_filtered
  emails        = var.web_emails
  slack_channel = var.web_slack
}

module "mail" {
  source        = "./modules/switch"
  name          = "mail"
  kind          = var.mail_kind
  filtered      = var.mail_filtered
  emails        = var.mail_emails
  slack_channel = var.mail_slack
}

output "types" {
  value = [module.web.check_type, module.mail.check_type]
}
