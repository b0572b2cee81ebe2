#!/usr/bin/env bash
# The import guide (tools/docgen/guides/import.md, docs/guides/import.md)
# followed with current Terraform for an httptrap check and a contact group
# with a pager_duty contact, made at the service as their examples make them:
# its import blocks (the ids the objects'), the generated configuration with
# the blocks it says come out empty, the plan as generated refused for
# pager_duty, the guide's written-out blocks in their place, a wrong secret
# planned as a change, the right ones planned as imports alone, the apply,
# and the secrets still at the service. Before that, the httptrap case as the
# guide tells it: the generated configuration applied as it stands empties the
# secret at the service.
# Usage: import_guide.sh PROVIDER STANDIN GUIDE.md
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
tf_setup current "$1" "$2"
guide=$3
[ -z "${TF_ACC:-}" ] || { echo "reads the stand-in's records: skipped with TF_ACC"; exit 77; }
examples=$here/../../examples/resources
snippets=$TF_WORK/guide
"$here/readme_snippets.sh" "$guide" "$snippets"
snippet() { # the guide's snippet holding the text $1
  local f
  f=$(grep -lF -- "$1" "$snippets"/config-*.tf | head -n 1 || true)
  [ -n "$f" ] || tf_fail "no snippet of $guide holds: $1"
  echo "$f"
}
record() { curl -sf -H "X-Quorvane-Auth-Token: $QUORVANE_API_TOKEN" "${QUORVANE_API_URL%/}$1"; }
trap_config() { record "$check_id" | jq -c '.config | {asynch_metrics, secret}'; }
pager_info() {
  record "$group_id" | jq -c '.contacts.external[] | select(.method == "pagerduty")
    | .contact_info | fromjson | {service_key, webhook_url}'
}

# The objects, made by their examples; then Terraform forgets them.
ids() { tf_resources | jq -r --arg t "$1" '.[] | select(.type == $t) | "\(.name) \(.values.id)"'; }
tf_config "$examples/quorvane_check/httptrap.tf"
tf_apply
check_id=$(ids quorvane_check | awk '$1 == "deploys" { print $2 }')
secret=$(sed -n 's/^ *secret *= *"\(.*\)"$/\1/p' "$examples/quorvane_check/httptrap.tf")
tf_config "$examples/quorvane_contact_group/resource.tf"
tf_apply
group_id=$(ids quorvane_contact_group | awk '$1 == "on_call" { print $2 }')
fallback_id=$(ids quorvane_contact_group | awk '$1 == "managers" { print $2 }')
service_key=$(sed -n 's/^ *service_key *= *"\(.*\)"$/\1/p' "$examples/quorvane_contact_group/resource.tf")
webhook_url=$(sed -n 's/^ *webhook_url *= *"\(.*\)"$/\1/p' "$examples/quorvane_contact_group/resource.tf")
[ -n "$check_id" ] && [ -n "$group_id" ] && [ -n "$secret" ] && [ -n "$service_key" ] ||
  tf_fail "the examples made no httptrap check or contact group with secrets"
trap_before=$(trap_config)
pager_before=$(pager_info)
[ "$trap_before" = "{\"asynch_metrics\":\"true\",\"secret\":\"$secret\"}" ] ||
  tf_fail "the httptrap check holds $trap_before"

# Step 1: the guide's variables and import blocks, the ids the objects' (with
# "check" only the check's).
start() {
  rm -rf "$TF_DIR"
  mkdir -p "$TF_DIR"
  tf_requirement >"$TF_DIR/versions.tf"
  sed -e "s|\"/check_bundle/10234\"|\"$1\"|" -e "s|\"/contact_group/4680\"|\"$group_id\"|" \
    "$(snippet 'import {')" |
    awk -v only="${2:-}" 'BEGIN { RS = ""; ORS = "\n\n" } only != "check" || !/quorvane_contact_group/' \
      >"$TF_DIR/main.tf"
}

# The httptrap case: a check of its own, made by the example and forgotten,
# its generated configuration applied as it stands.
tf_config "$examples/quorvane_check/httptrap.tf"
tf_apply
case_id=$(ids quorvane_check | awk '$1 == "deploys" { print $2 }')
start "$case_id" check
export TF_VAR_deploys_trap_secret=unused TF_VAR_pager_service_key=unused TF_VAR_pager_webhook_url=unused
tf_run plan -input=false -no-color -generate-config-out=generated.tf
grep -qxF '  httptrap {} # sensitive' "$TF_DIR/generated.tf" ||
  tf_fail "the generated httptrap block is not empty, as the guide says: $(cat "$TF_DIR/generated.tf")"
grep -q 'Plan: 1 to import, 0 to add, 1 to change, 0 to destroy' "$TF_WORK/last.out" ||
  tf_fail "the generated httptrap check plans no change, as the guide says: $(cat "$TF_WORK/last.out")"
tf_run apply -auto-approve -input=false -no-color
got=$(record "$case_id" | jq -c '.config | {asynch_metrics, secret}')
[ "$got" = '{"asynch_metrics":null,"secret":""}' ] ||
  tf_fail "applied as generated, the httptrap check holds $got, not what the guide says"
tf_run destroy -auto-approve -input=false -no-color

# Step 2: generate; the plan fails on the empty pager_duty block.
start "$check_id"
if tf plan -input=false -no-color -generate-config-out=generated.tf >"$TF_WORK/last.out" 2>&1; then
  tf_fail "the generated configuration planned, though pager_duty lacks its required attributes"
fi
grep -q 'The argument "service_key" is required' "$TF_WORK/last.out" ||
  tf_fail "the plan fails otherwise than the guide says: $(cat "$TF_WORK/last.out")"
for block in httptrap pager_duty; do
  grep -qxF "  $block {} # sensitive" "$TF_DIR/generated.tf" ||
    tf_fail "the generated $block block is not empty: $(cat "$TF_DIR/generated.tf")"
done

# Step 3: the guide's written-out blocks in their place.
awk -v trap_file="$(snippet 'var.deploys_trap_secret')" -v pager_file="$(snippet 'var.pager_service_key')" \
  -v fallback="$fallback_id" '
  function put(file, line) {
    while ((getline line < file) > 0) { gsub("/contact_group/4679", fallback, line); print line }
    close(file)
  }
  $0 == "  httptrap {} # sensitive" { put(trap_file); next }
  $0 == "  pager_duty {} # sensitive" { put(pager_file); next }
  { print }' "$TF_DIR/generated.tf" >"$TF_WORK/filled.tf"
mv "$TF_WORK/filled.tf" "$TF_DIR/generated.tf"
! grep -q '# sensitive' "$TF_DIR/generated.tf" || tf_fail "blocks left empty: $(cat "$TF_DIR/generated.tf")"

# Steps 4 and 5: a wrong secret is a change, not to be applied; the right ones
# import alone.
export TF_VAR_deploys_trap_secret="wrong_$secret" TF_VAR_pager_service_key="$service_key"
export TF_VAR_pager_webhook_url="$webhook_url"
tf_run plan -input=false -no-color
grep -q 'Plan: 2 to import, 0 to add, 1 to change, 0 to destroy' "$TF_WORK/last.out" ||
  tf_fail "a wrong secret is not planned as a change: $(grep 'Plan:' "$TF_WORK/last.out")"
export TF_VAR_deploys_trap_secret="$secret"
tf_run plan -input=false -no-color
grep -q 'Plan: 2 to import, 0 to add, 0 to change, 0 to destroy' "$TF_WORK/last.out" ||
  tf_fail "the filled-in configuration plans more than the imports: $(cat "$TF_WORK/last.out")"

# Step 6: the apply; the secrets stay at the service.
tf_apply
tf_no_changes "after the import"
[ "$(trap_config)" = "$trap_before" ] || tf_fail "the httptrap check went from $trap_before to $(trap_config)"
[ "$(pager_info)" = "$pager_before" ] || tf_fail "the pager_duty contact went from $pager_before to $(pager_info)"
tf_run destroy -auto-approve -input=false -no-color
echo PASS
