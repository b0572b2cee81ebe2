#!/usr/bin/env bash
# One example file through real Terraform exactly as a user copies it: alone in
# an empty folder, nothing added or changed (so it must carry its own provider
# requirement and take the service's URL and token from the environment), but
# for Terraform 0.12 the `sensitive = true` of its variables, as they say.
# validate, apply (and a refresh that finds nothing changed), a plan with no
# changes, and every json or promtext check probes the port its URL names;
# every resource that the folder's import.sh imports is dropped from the state
# and imported again at the address import.sh names, and the plan and a refresh
# are empty again; destroy leaves nothing behind. Current Terraform must have
# tolerated nothing of the provider beyond tolerated.txt (lib.sh: tf_tolerated).
# Usage: example.sh VERSION PROVIDER STANDIN EXAMPLE_FILE
set -euo pipefail
. "$(dirname "$0")/lib.sh"
tf_setup "$1" "$2" "$3"
example=$4
folder=$(dirname "$example")

rm -rf "$TF_DIR"
mkdir -p "$TF_DIR"
cp "$example" "$TF_DIR/"
# Terraform 0.12 does not know `sensitive` on a variable; the examples that set
# it say to leave the line out there, as is done here.
if tf_is_012; then
  awk '/^variable / { v = 1 } v && /^}/ { v = 0 } !(v && /^[ \t]*sensitive[ \t]*=[ \t]*true[ \t]*$/)' \
    "$example" >"$TF_DIR/$(basename "$example")"
fi
tf_init
tf_run validate -no-color
tf_apply
tf_no_changes "after apply"
created=$(tf_state_cids)

# A json or promtext check probes its port (443 unless set), not the URL's: an
# example whose URL names another port must say so (or port = 0, the URL's).
misprobed=$(tf_resources | jq -r '.[] | select(.type == "quorvane_check")
  | (.values.json // []) + (.values.promtext // []) | .[]
  | (.url | capture("^[a-z]+://([^/@]*@)?(\\[[^]]*\\]|[^/:]*):(?<p>[0-9]+)")? // empty) as $u
  | select(.port != 0 and (.port | tostring) != $u.p)
  | "\(.url) is probed on port \(.port)"')
[ -z "$misprobed" ] || tf_fail "$misprobed"

# The import id of a resource in the state: its id, but for these types.
import_expr() {
  case "$1" in
    quorvane_overlay_set) echo '.graph_cid + "/" + .id' ;; # the graph's id and the key
    *) echo '.id' ;;
  esac
}
if [ -f "$folder/import.sh" ]; then
  imported=0
  while read -r _ _ addr _; do
    id=$(tf_resources | jq -r --arg a "$addr" \
      ".[] | select(.address == \$a) | .values | $(import_expr "${addr%%.*}")")
    if [ -z "$id" ]; then
      # import.sh goes with resource.tf; the other files of the folder stand beside it.
      [ "$(basename "$example")" != resource.tf ] || tf_fail "import.sh imports $addr: not in the state"
      continue
    fi
    tf_run state rm -no-color "$addr"
    tf_run import -input=false -no-color "$addr" "$id"
    # A metric lives only in the state: the import records its id alone, and
    # the next apply fills in the rest from the configuration.
    [ "${addr%%.*}" = quorvane_metric ] && tf_apply
    imported=$((imported + 1))
  done < <(grep -E '^terraform import ' "$folder/import.sh")
  if [ $imported -gt 0 ]; then
    tf_no_changes "after import"
    tf_refresh_clean "after import"
  fi
fi

# Current Terraform also takes them back through the folder's import block, as
# the docs show it: each object it names dropped from the state, the block's
# id replaced by the object's, a plan that imports them and changes nothing
# (but a metric, which the apply fills in), the apply, and an empty plan.
block="$folder/import-by-string-id.tf"
if [ "$TF_VERSION" = current ] && [ -f "$block" ] && [ "$(basename "$example")" = resource.tf ]; then
  ids=()
  addrs=$(sed -n 's/^  to *= *//p' "$block")
  for addr in $addrs; do
    id=$(tf_resources | jq -r --arg a "$addr" \
      ".[] | select(.address == \$a) | .values | $(import_expr "${addr%%.*}")")
    [ -n "$id" ] || tf_fail "$(basename "$block") imports $addr: not in the state"
    ids+=("$addr=$id")
  done
  for addr in $addrs; do tf_run state rm -no-color "$addr"; done
  awk -v pairs="${ids[*]}" '
    BEGIN { n = split(pairs, p, " "); for (i = 1; i <= n; i++) { k = p[i]; sub(/=.*/, "", k); v = p[i]; sub(/^[^=]*=/, "", v); id[k] = v } }
    /^  to *= */ { to = $3 }
    /^  id *= */ { sub(/".*"/, "\"" id[to] "\"") }
    { print }' "$block" >"$TF_DIR/import.tf"
  tf_run plan -input=false -no-color
  count=$(wc -w <<<"$addrs")
  grep -q "Plan: $count to import, 0 to add, [0-9]* to change, 0 to destroy" "$TF_WORK/last.out" ||
    tf_fail "the import block's plan does not import $count: $(grep 'Plan:' "$TF_WORK/last.out")"
  case "$addrs" in
    quorvane_metric.*) ;;
    *) grep -q "Plan: $count to import, 0 to add, 0 to change" "$TF_WORK/last.out" ||
      tf_fail "the import block's plan changes something: $(cat "$TF_WORK/last.out")" ;;
  esac
  tf_apply
  rm -f "$TF_DIR/import.tf"
  tf_no_changes "after the import block"
fi

tf_run destroy -auto-approve -input=false -no-color
# shellcheck disable=SC2086
tf_nothing_left $created
tf_tolerated
echo PASS
