#!/usr/bin/env bash
# One configuration through real Terraform: apply, a plan with no changes (and,
# as after every apply, a refresh that finds nothing changed); with a
# "# zones: ZONE..." line the provider runs under TZ=ZONE, the first for the
# apply and the second for the import, and a plan and a refresh in each other
# zone find nothing changed after the apply and after the import; a
# "# update: NAME = VALUE" line sets a variable (terraform.tfvars) after the
# first apply, which must update in place what it changes and then plan no
# change (what reads values the service renews follows in the same apply);
# with "# switch: NAME = VALUE" lines, a further step: those variables set (in
# a terraform.tfvars every later command reads) and applied, each "# switched:
# ADDRESS EXPR" line's jq expression true of that resource's values, and a
# plan with no changes; each
# resource named by a "# replace: ADDRESS" line is replaced (tainted) and applied
# again, after which nothing in the state still holds its old identity and the
# plan is empty; every resource is dropped from the state and imported again
# (by its id, or by the jq expression of an "# import-id: ADDRESS EXPR" line
# over its attributes; a "# no-import: ADDRESS" line keeps one out), and the
# plan is empty, as is a refresh (an import holds the service's forms of
# values written in another, so the resources named by "# import-updates:
# ADDRESS" lines, which read such values, first update once to what they make
# of those: lib.sh, tf_import_settles); destroy leaves nothing behind. Current
# Terraform must have tolerated nothing of the provider beyond what
# tolerated.txt lists (lib.sh: tf_tolerated).
# Usage: configuration.sh VERSION PROVIDER STANDIN CONFIGURATION.tf
set -euo pipefail
. "$(dirname "$0")/lib.sh"
tf_setup "$1" "$2" "$3"
case_file=$4

directive() { sed -n "s/^# $1: //p" "$case_file"; }

# shellcheck disable=SC2207
zones=($(directive zones))
[ ${#zones[@]} -eq 0 ] || export TZ=${zones[0]}
# Nothing changed seen from every zone but the one given.
other_zones() {
  local z
  for z in "${zones[@]}"; do
    [ "$z" != "$1" ] || continue
    TZ=$z tf_no_changes "$2, in $z"
    TZ=$z tf_refresh_clean "$2, in $z"
  done
}

# A configuration that calls local modules takes the modules folder beside it.
if grep -qs '^ *source *= *"\./modules/' "$case_file"; then
  tf_config -r "$case_file" "$(dirname "$case_file")/modules"
else
  tf_config "$case_file"
fi
tf_apply
tf_no_changes "after apply"
other_zones "${TZ:-}" "after apply"
created=$(tf_state_cids)

update=$(directive update)
if [ -n "$update" ]; then
  echo "$update" >"$TF_DIR/terraform.tfvars"
  tf_updates_in_place
  tf_no_changes "after the update"
  created="$created
$(tf_state_cids)"
fi

switch=$(directive switch)
if [ -n "$switch" ]; then
  echo "$switch" >"$TF_DIR/terraform.tfvars"
  tf_apply
  echo "switched: $(grep -h '^Apply complete' "$TF_WORK/last.out" || true)"
  tf_no_changes "after the switch"
  while read -r addr expr; do
    [ -n "$addr" ] || continue
    tf_resources | jq -e --arg a "$addr" ".[] | select(.address == \$a) | .values | $expr" \
      >/dev/null || tf_fail "after the switch, $addr does not hold: $expr"
  done < <(directive switched)
  created="$created
$(tf_state_cids)"
fi

# The identities of a resource: the CIDs and UUIDs among its attribute values.
identities() {
  tf_resources | jq -r --arg a "$1" '.[] | select(.address == $a) | .values | .. | strings' |
    grep -E '^/[a-z_]+/[0-9]+$|^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' |
    sort -u || true
}
# Every string value in the state outside the resource at address $1.
other_values() {
  tf_resources | jq -r --arg a "$1" '.[] | select(.address != $a) | .values | .. | strings' | sort -u
}

for addr in $(directive replace); do
  before=$(identities "$addr")
  [ -n "$before" ] || tf_fail "no resource $addr in the state"
  tf_run taint "$addr"
  tf_apply
  tf_no_changes "after replacing $addr"
  after=$(identities "$addr")
  gone=$(comm -23 <(echo "$before") <(echo "$after"))
  new=$(comm -13 <(echo "$before") <(echo "$after"))
  [ -n "$gone" ] || tf_fail "$addr kept its identities when replaced: $before"
  still=$(comm -12 <(echo "$gone") <(other_values "$addr") || true)
  [ -z "$still" ] || tf_fail "references to the replaced $addr did not follow: $still"
  # A reference may hold a CID's last part only (a graph's UUID).
  wanted=$( (echo "$new" && echo "$new" | sed -n 's|^/[a-z_]*/||p') | sort -u)
  followed=$(comm -12 <(echo "$wanted") <(other_values "$addr") || true)
  [ -n "$followed" ] || tf_fail "nothing refers to the new $addr ($new)"
  echo "replaced $addr: references now hold $(echo $followed)"
  created="$created
$(tf_state_cids)"
done

# Import everything into a state emptied of it.
declare -A import_id
while read -r addr expr; do
  [ -n "$addr" ] && import_id[$addr]=$expr
done < <(directive import-id)
skip=" $(directive no-import | tr '\n' ' ') "
imports=()
while read -r addr; do
  [[ "$skip" == *" $addr "* ]] && continue
  expr=${import_id[$addr]:-.id}
  id=$(tf_resources | jq -r --arg a "$addr" ".[] | select(.address == \$a) | .values | $expr")
  imports+=("$addr" "$id")
done < <(tf_resources | jq -r '.[].address')
[ ${#imports[@]} -gt 0 ] || tf_fail "nothing in the state to import"
addrs=()
for ((i = 0; i < ${#imports[@]}; i += 2)); do addrs+=("${imports[i]}"); done
[ ${#zones[@]} -lt 2 ] || export TZ=${zones[1]}
tf_run state rm -no-color "${addrs[@]}"
for ((i = 0; i < ${#imports[@]}; i += 2)); do
  tf_run import -input=false -no-color "${imports[i]}" "${imports[i + 1]}"
done
settle=$(directive import-updates)
# shellcheck disable=SC2086
[ -z "$settle" ] || tf_import_settles $settle
tf_no_changes "after import"
tf_refresh_clean "after import"
other_zones "${TZ:-}" "after import"

tf_run destroy -auto-approve -input=false -no-color
[ "$(tf_resources)" = "[]" ] || tf_fail "resources left in the state after destroy"
# shellcheck disable=SC2046
tf_nothing_left $(echo "$created" | sort -u)
tf_tolerated
echo PASS
