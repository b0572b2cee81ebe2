#!/usr/bin/env bash
# What the service's UI can make and the resources cannot hold, through real
# Terraform: a rule set rule whose criterion the provider does not know, and a
# contact group contact of a method no block reads, both written at the service
# after the apply. The plan names the rule and the rule set's CID in a warning
# (0.12 shows none of a read: its log has the line) and plans nothing; an apply that changes both resources updates the contact
# group, keeping its contact, and refuses the rule set's update, sending
# nothing; the destroy (with its refresh) removes both.
# Usage: unmodelled.sh VERSION PROVIDER STANDIN
set -euo pipefail
. "$(dirname "$0")/lib.sh"
tf_setup "$1" "$2" "$3"
[ -z "${TF_ACC:-}" ] || { echo "writes records at the stand-in: skipped with TF_ACC"; exit 77; }

write_config() { # FILE NOTES GROUP-NAME
  cat >"$1" <<HCL
resource "quorvane_check" "web" {
  name = "web"

  collector {
    id = "/broker/1"
  }

  http {
    url = "https://www.example.com/health"
  }

  metric {
    name = "duration"
    type = "numeric"
  }
}

resource "quorvane_contact_group" "ops" {
  name = "$3"

  email {
    address = "ops@example.com"
  }
}

resource "quorvane_rule_set" "slow" {
  check       = quorvane_check.web.check_id
  metric_name = "duration"
  notes       = "$2"

  if {
    value {
      max_value = "2000"
    }

    then {
      notify   = [quorvane_contact_group.ops.id]
      severity = 1
    }
  }
}
HCL
}
write_config "$TF_WORK/main.tf" "slow pages" "ops"
tf_config "$TF_WORK/main.tf"
tf_apply
rule_set=$(tf_resources | jq -r '.[] | select(.type == "quorvane_rule_set") | .values.id')
group=$(tf_resources | jq -r '.[] | select(.type == "quorvane_contact_group") | .values.id')

auth=(-H "X-Quorvane-Auth-Token: $QUORVANE_API_TOKEN" -H "Content-Type: application/json")
record() { curl -sf "${auth[@]}" "${QUORVANE_API_URL%/}$1"; }
rewrite() { # CID JQ-FILTER
  local r
  if ! r=$(record "$1" | jq -c "$2") ||
    ! curl -sf -X PUT "${auth[@]}" --data "$r" "${QUORVANE_API_URL%/}$1" >/dev/null; then
    tf_fail "writing $1 at the service failed"
  fi
}
rewrite "$rule_set" '.rules += [{"criteria": "on spike", "severity": 2, "value": "5", "wait": 0}]'
rewrite "$group" '.contacts.external += [{"method": "teams", "contact_info": "{\"channel\":\"ops\"}"}]'

echo "+ terraform plan -detailed-exitcode (a rule the provider does not know)"
rc=0
tf plan -detailed-exitcode -input=false -no-color >"$TF_WORK/plan.out" 2>&1 || rc=$?
[ $rc -eq 0 ] || { cat "$TF_WORK/plan.out"; tf_fail "the plan exited $rc (0: no changes)"; }
named="rule set \"$rule_set\": rule 2 of 2 has the criterion \"on spike\", which this provider does not know"
# Terraform 0.12 shows no warning of a read: its log has it.
if tf_is_012; then
  grep -qF "[WARN] $named" "$TF_WORK/trace.log" || tf_fail "the log does not name the rule"
else
  grep -qF "Warning: $named" "$TF_WORK/plan.out" ||
    { cat "$TF_WORK/plan.out"; tf_fail "the plan does not name the rule"; }
fi
! grep -q "PROVIDER BUG" "$TF_WORK/plan.out" || tf_fail "the plan reports a provider bug"

write_config "$TF_DIR/main.tf" "slower pages" "ops renamed"
echo "+ terraform apply (both changed)"
if tf apply -auto-approve -input=false -no-color >"$TF_WORK/apply.out" 2>&1; then
  tf_fail "the rule set update was applied: $(cat "$TF_WORK/apply.out")"
fi
tr -s ' \n' ' ' <"$TF_WORK/apply.out" |
  grep -qF "unable to update $named; the update would drop that rule, so nothing was sent" ||
  { cat "$TF_WORK/apply.out"; tf_fail "the refused update is not explained"; }
held=$(record "$rule_set" | jq -c '{notes, criteria: [.rules[].criteria]}')
[ "$held" = '{"notes":"slow pages","criteria":["max value","on spike"]}' ] ||
  tf_fail "the rule set at the service is now $held"
held=$(record "$group" | jq -c '{name, methods: [.contacts.external[].method]}')
[ "$held" = '{"name":"ops renamed","methods":["email","teams"]}' ] ||
  tf_fail "the contact group at the service is now $held"

tf_run destroy -auto-approve -input=false -no-color
[ "$(tf_resources)" = "[]" ] || tf_fail "resources left in the state after destroy"
tf_nothing_left "$rule_set" "$group"
tf_tolerated
echo PASS
