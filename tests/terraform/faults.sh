#!/usr/bin/env bash
# Lost answers through real Terraform. One resource of every kind is created,
# updated and destroyed while the stand-in serves the first write of each kind
# and then closes the connection without an answer (its close_after_serving
# fault): the service did the work, the provider never heard of it. A lost
# create is taken over only for the kinds that record when their objects were
# made (the check and the dashboard, each with a warning); the others fail with
# the command that takes the object over, which is followed as a user would.
# Each phase must end as if nothing had gone wrong, and every fault must have
# been met:
#   orphans       objects at the service that no state names        0
#   lost updates  changes a refreshed plan still finds after update  0
#   stale states  state entries whose object the service lacks       0
# Then every object is deleted at the service behind Terraform's back, and
# "destroy -refresh=false" must still exit 0 with an empty state.
# Usage: faults.sh VERSION PROVIDER STANDIN
set -euo pipefail
. "$(dirname "$0")/lib.sh"
[ -z "${TF_ACC:-}" ] || {
  echo "the faults are the stand-in's: skipped under TF_ACC"
  exit 77
}
tf_setup "$1" "$2" "$3"
tf_config "$(dirname "$0")/faults/every_kind.tf"

control() { # METHOD WHAT [BODY]
  curl -sf -X "$1" -H "X-Quorvane-Auth-Token: $QUORVANE_API_TOKEN" \
    ${3:+-H "Content-Type: application/json" --data-binary "$3"} \
    "${TF_STANDIN_URL%/v2}/__control/$2"
}

# The first METHOD request below each PREFIX[:TIMES] is served, then its
# connection closed without an answer.
lose_answers() { # METHOD PREFIX[:TIMES]...
  local method=$1 rules="" target
  shift
  for target in "$@"; do
    rules="$rules${rules:+,}{\"prefix\":\"/${target%%:*}\",\"method\":\"$method\",\"times\":$(
      [[ $target == *:* ]] && echo "${target#*:}" || echo 1),\"close_after_serving\":true}"
  done
  control POST faults "{\"faults\":[$rules]}" >/dev/null
}

# Every fault was met: a phase that never lost an answer proves nothing.
all_faults_met() {
  local left
  left=$(control GET faults | jq -c '[.faults[] | select(.left > 0) | {prefix, method, left}]')
  [ "$left" = "[]" ] || tf_fail "faults never met in $1: $left"
  control DELETE faults >/dev/null
}

# CIDs the state names anywhere (ids and references), one a line.
state_cids() {
  tf_resources | jq -r '.[].values | .. | strings' | grep -E '^/[a-z_]+/[0-9]+$' | sort -u || true
}
# CIDs of the objects at the service (the seed left out), one a line.
service_cids() { control GET objects | jq -r '.[]._cid' | sort -u; }

count_orphans() { comm -23 <(service_cids) <(state_cids) | wc -l; }
count_stale() {
  local cid n=0
  for cid in $(tf_state_cids); do
    [ "$(tf_get_status "$cid")" = 200 ] || n=$((n + 1))
  done
  echo $n
}
# Resources a refreshed plan of the configuration would still change.
count_changes() { # plan arguments
  tf plan -input=false -no-color -out="$TF_WORK/check.plan" "$@" >"$TF_WORK/plan.out" 2>&1 ||
    { cat "$TF_WORK/plan.out"; tf_fail "plan $* failed"; }
  tf show -json "$TF_WORK/check.plan" |
    jq '[.resource_changes[]? | select(.mode == "managed")
         | select(.change.actions != ["no-op"] and .change.actions != ["read"])] | length'
}

orphans=0 lost=0 stale=0
tally() { # PHASE
  local o s
  o=$(count_orphans)
  s=$(count_stale)
  echo "$1: $o orphans, $s stale states"
  orphans=$((orphans + o)) stale=$((stale + s))
}

writes=(check_bundle contact_group graph dashboard maintenance metric_cluster rule_set
  rule_set_group worksheet)

# The service's kind of each resource type of the configuration.
kind_of() { # TYPE
  case $1 in
    quorvane_check) echo check_bundle ;;
    *) echo "${1#quorvane_}" ;;
  esac
}
# The address of the one resource of TYPE in the configuration.
address_of() { # TYPE
  sed -n "s/^resource \"$1\" \"\([a-z_]*\)\".*/$1.\1/p" "$TF_DIR"/*.tf
}

echo "== create: every POST served, its answer lost (the overlay set's PUT of its graph too)"
lose_answers POST "${writes[@]}"
lose_answers PUT graph
taken=0 imported=0
for round in 1 2 3 4 5 6 7 8; do
  echo "+ terraform apply (round $round)"
  rc=0
  tf apply -auto-approve -input=false -no-color >"$TF_WORK/last.out" 2>&1 || rc=$?
  n=$(grep -c "was taken over after the answer to its create was lost" "$TF_WORK/last.out" || true)
  taken=$((taken + n))
  [ $rc = 0 ] && break
  types=$(grep -o 'terraform import quorvane_[a-z_]*\.<name> <CID>' "$TF_WORK/last.out" |
    awk '{print $3}' | sed 's/\.<name>$//' | sort -u)
  [ -n "$types" ] || { cat "$TF_WORK/last.out"; tf_fail "apply failed without an import command"; }
  for type in $types; do
    kind=$(kind_of "$type")
    cid=$(comm -23 <(service_cids) <(state_cids) | grep "^/$kind/" || true)
    [ "$(echo "$cid" | wc -w)" = 1 ] || tf_fail "not one $kind to import: '$cid'"
    tf_run import -input=false -no-color "$(address_of "$type")" "$cid"
    imported=$((imported + 1))
  done
done
[ $rc = 0 ] || { cat "$TF_WORK/last.out"; tf_fail "the create did not converge"; }
tf_refresh_clean "after apply"
echo "create: $taken taken over with a warning, $imported imported as the errors said"
[ "$taken" = 2 ] && [ "$imported" = 7 ] ||
  tf_fail "want the check and the dashboard taken over and the 7 others imported"
all_faults_met create
tally create
[ "$(tf_resources | jq length)" = 11 ] || tf_fail "not every resource is in the state"
created=$(tf_state_cids)

echo "== update: every PUT served, its answer lost (the graph's own and the overlay set's)"
lose_answers PUT "${writes[@]/#graph/graph:2}"
tf_apply -var label=two
all_faults_met update
tally update
n=$(count_changes -var label=two)
echo "update: $n lost updates"
lost=$((lost + n))

echo "== destroy: every DELETE served, its answer lost (the overlay set's PUT of its graph too)"
lose_answers DELETE "${writes[@]}"
lose_answers PUT graph
tf_run destroy -auto-approve -input=false -no-color -var label=two
all_faults_met destroy
[ "$(tf_resources)" = "[]" ] || { stale=$((stale + $(tf_resources | jq length))); }
tally destroy

echo "== destroy -refresh=false of objects already deleted at the service"
tf_apply
created="$created
$(tf_state_cids)"
for cid in $(tf_state_cids); do
  curl -sf -o /dev/null -X DELETE -H "X-Quorvane-Auth-Token: $QUORVANE_API_TOKEN" \
    "${QUORVANE_API_URL%/}$cid" || true
done
[ "$(service_cids)" = "" ] || tf_fail "objects left after deleting them: $(service_cids | tr '\n' ' ')"
tf_run destroy -refresh=false -auto-approve -input=false -no-color
[ "$(tf_resources)" = "[]" ] || { stale=$((stale + $(tf_resources | jq length))); }
tally "destroy of the deleted"

echo "orphans: $orphans, lost updates: $lost, stale states: $stale"
[ "$orphans" = 0 ] && [ "$lost" = 0 ] && [ "$stale" = 0 ] || tf_fail "the faults left damage"
# shellcheck disable=SC2046
tf_nothing_left $(echo "$created" | sort -u)
echo PASS
