#!/usr/bin/env bash
# Lost creates through real Terraform: what the provider takes over when the
# answer to a create was lost, and what it leaves to the user. Taken, with a
# warning on the terminal: the check the service stored before the connection
# broke, or before a gateway answered 502. Never taken, the apply failing with
# the command that takes the object over, the look-alike left as it is: an equal
# worksheet made before (worksheets record no time of creation), an equal contact
# group its owner edits while the POST is in flight, an equal check another
# workspace makes after the POST failed. A POST answered 504 after the service
# stored it is not sent again, and one whose reply does not decode names the
# object's CID in its import command.
# Usage: lost_creates.sh VERSION PROVIDER STANDIN
set -euo pipefail
. "$(dirname "$0")/lib.sh"
[ -z "${TF_ACC:-}" ] || {
  echo "the faults are the stand-in's: skipped under TF_ACC"
  exit 77
}
tf_setup "$1" "$2" "$3"

worksheet='resource "quorvane_worksheet" "this" {
  title = "w"
}'
contact_group='resource "quorvane_contact_group" "this" {
  name = "ops"

  email {
    address = "ops@example.com"
  }
}'
check='resource "quorvane_check" "this" {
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
}'

# A fresh service (the seed alone) and a fresh state for the one resource given.
start() { # WHAT CONFIGURATION
  echo "== $1"
  tf_control POST reset >/dev/null
  printf '%s\n' "$2" >"$TF_WORK/main.tf"
  tf_config "$TF_WORK/main.tf"
}
fault() { tf_control POST faults "{\"faults\":[$1]}" >/dev/null; }
# The CIDs of KIND at the service, one a line.
held() { tf_control GET "objects?kind=$1" | jq -r '.[]._cid'; }
# What the provider sent in its POSTs below /KIND, one a line.
posted() { tf_control GET requests | jq -r --arg t "/v2/$1" '.[] | select(.method == "POST"
  and .target == $t) | .body'; }
# Another workspace: a POST of BODY to /KIND; prints the new CID.
others_create() { # KIND BODY
  curl -sf -X POST -H "X-Quorvane-Auth-Token: $QUORVANE_API_TOKEN" \
    -H "Content-Type: application/json" --data-binary "$2" "${QUORVANE_API_URL%/}/$1" |
    jq -r ._cid
}
# What the provider sends to create the configuration's object: it is created and destroyed.
learn_body() { # KIND
  tf_run apply -auto-approve -input=false -no-color >&2
  tf_run destroy -auto-approve -input=false -no-color >&2
  posted "$1" | tail -n 1
}
# An apply that must fail; its output in $TF_WORK/last.out.
apply_fails() {
  echo "+ terraform apply (must fail)"
  if tf apply -auto-approve -input=false -no-color >"$TF_WORK/last.out" 2>&1; then
    cat "$TF_WORK/last.out"
    tf_fail "the apply succeeded"
  fi
}
says() { # TEXT: the last output holds TEXT (line breaks and indents aside)
  tr -s ' \n' ' ' <"$TF_WORK/last.out" | grep -qF -- "$1" ||
    { cat "$TF_WORK/last.out"; tf_fail "the output does not say: $1"; }
}
says_not() {
  ! tr -s ' \n' ' ' <"$TF_WORK/last.out" | grep -qF -- "$1" ||
    { cat "$TF_WORK/last.out"; tf_fail "the output says: $1"; }
}
state_empty() { [ "$(tf_resources)" = "[]" ] || tf_fail "the state holds $(tf_resources)"; }
# The look-alike is still there, as its owner left it, after a destroy.
still_there() { # CID
  tf_run destroy -auto-approve -input=false -no-color
  [ "$(tf_get_status "$1")" = 200 ] || tf_fail "the look-alike $1 is gone"
}
taken_warning() { # CID
  says "Warning: The check bundle $1 was taken over after the answer to its create was lost"
}

start "a check stored, then the connection broke: taken, with a warning" "$check"
fault '{"prefix": "/check_bundle", "method": "POST", "close_after_serving": true}'
tf_apply
cp "$TF_WORK/last.out" "$TF_WORK/apply.out"
[ "$(held check_bundle | wc -l)" = 1 ] || tf_fail "not one check bundle: $(held check_bundle)"
cid=$(held check_bundle)
[ "$(tf_state_cids)" = "$cid" ] || tf_fail "the state names $(tf_state_cids), not $cid"
cp "$TF_WORK/apply.out" "$TF_WORK/last.out"
taken_warning "$cid"
tf_run destroy -auto-approve -input=false -no-color
tf_nothing_left "$cid"

start "a check stored, then a gateway answered 502: sent once, taken" "$check"
fault '{"prefix": "/check_bundle", "method": "POST", "after_serving": {"status": 502}}'
tf_apply
cp "$TF_WORK/last.out" "$TF_WORK/apply.out"
[ "$(posted check_bundle | wc -l)" = 1 ] || tf_fail "the POST was sent $(posted check_bundle | wc -l) times"
cid=$(held check_bundle)
cp "$TF_WORK/apply.out" "$TF_WORK/last.out"
taken_warning "$cid"
tf_run destroy -auto-approve -input=false -no-color
tf_nothing_left "$cid"

start "a worksheet stored, then a gateway answered 504: sent once, left to import" "$worksheet"
fault '{"prefix": "/worksheet", "method": "POST", "after_serving": {"status": 504}}'
apply_fails
[ "$(posted worksheet | wc -l)" = 1 ] || tf_fail "the POST was sent $(posted worksheet | wc -l) times"
cid=$(held worksheet)
says "a gateway answered 504 in the service's place, so the service may hold the worksheet \"w\" all the same"
says "the one worksheet it lists equal to the one sent ($cid)"
says "terraform import quorvane_worksheet.<name> <CID>"
tf_run import -input=false -no-color quorvane_worksheet.this "$cid"
tf_no_changes "after the import"
tf_run destroy -auto-approve -input=false -no-color
tf_nothing_left "$cid"

start "an equal worksheet made before: not taken" "$worksheet"
theirs=$(others_create worksheet "$(learn_body worksheet)")
fault '{"prefix": "/worksheet", "method": "POST", "close": true}'
apply_fails
says "the service records no time of creation for worksheets, so the one worksheet it lists equal to the one sent ($theirs) cannot be told from one made by another or before; none is taken"
says "terraform import quorvane_worksheet.<name> <CID>"
state_empty
still_there "$theirs"

start "an equal contact group its owner edits while the POST is in flight: not taken" \
  "$contact_group"
body=$(learn_body contact_group)
theirs=$(others_create contact_group "$body")
fault '{"prefix": "/contact_group", "method": "POST", "close": true, "latency_ms": 3000}'
(
  sleep 1
  curl -sf -o /dev/null -X PUT -H "X-Quorvane-Auth-Token: $QUORVANE_API_TOKEN" \
    -H "Content-Type: application/json" --data-binary "$body" "${QUORVANE_API_URL%/}$theirs"
) &
editor=$!
apply_fails
wait "$editor" || tf_fail "the owner's edit failed"
says "so the one contact group it lists equal to the one sent ($theirs) cannot be told from one made by another or before; none is taken"
state_empty
still_there "$theirs"

start "an equal check another workspace makes after the POST failed: not taken" "$check"
body=$(learn_body check_bundle)
fault '{"prefix": "/check_bundle", "method": "POST", "close": true}'
fault '{"prefix": "/check_bundle", "method": "GET", "latency_ms": 3000}'
(
  # Once the lookup is held up, 2.5 s after the POST failed.
  for _ in $(seq 1 300); do
    [ "$(tf_control GET faults | jq '.faults[1].left')" = 0 ] && break
    sleep 0.02
  done
  sleep 2.5
  others_create check_bundle "$body" >"$TF_WORK/theirs"
) &
other=$!
apply_fails
wait "$other" || tf_fail "the other workspace's create failed"
theirs=$(cat "$TF_WORK/theirs")
says "the one check bundle it lists equal to the one sent ($theirs) was made before the POST went out or after it had failed, so none is taken"
state_empty
still_there "$theirs"

start "a worksheet stored, its reply not decoding: the import command names its CID" "$worksheet"
# "title":"w" in the reply becomes "title":w.
fault '{"prefix": "/worksheet", "method": "POST",
        "after_serving": {"replace": "\"title\":\"w\"", "with_hex": "227469746c65223a77"}}'
apply_fails
cid=$(held worksheet)
says "the service took the POST, but its reply did not decode"
says "so the worksheet \"w\" may exist all the same (its CID: $cid)"
says "terraform import quorvane_worksheet.<name> $cid"
tf_run import -input=false -no-color quorvane_worksheet.this "$cid"
tf_no_changes "after the import"
tf_run destroy -auto-approve -input=false -no-color
tf_nothing_left "$cid"
echo PASS
