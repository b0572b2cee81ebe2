#!/usr/bin/env bash
# The drift check the docs give for refresh-only plans (the snippet of
# tools/docgen/notes/quorvane_contact_group.md, run as written) on a contact
# group with two blocks that hold secrets: over several refreshes with nothing
# changed it never reports drift, whatever the exit code; once the group is
# changed at the service, it does.
# Usage: refresh_drift.sh PROVIDER STANDIN NOTES.md
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
tf_setup current "$1" "$2"
notes=$3
"$here/readme_snippets.sh" "$notes" "$TF_WORK/notes"
check=$(grep -l 'resource_drift' "$TF_WORK"/notes/sh-*.sh | head -n 1 || true)
[ -n "$check" ] || tf_fail "no drift check in $notes"

cat >"$TF_WORK/group.tf" <<'HCL'
resource "quorvane_contact_group" "two" {
  name = "two secret blocks"

  pager_duty {
    service_key = "0123456789abcdef0123456789abcdef"
    webhook_url = "https://hooks.example.com/quorvane/pager"
  }

  http {
    address = "https://hooks.example.com/alerts?token=abcdef0123"
  }
}
HCL
tf_config "$TF_WORK/group.tf"
tf_run apply -auto-approve -input=false -no-color
for i in 1 2 3 4 5 6; do
  out=$(cd "$TF_DIR" && bash "$check" 2>&1) || tf_fail "the drift check failed: $out"
  [[ "$out" != *drift* ]] || tf_fail "refresh $i with nothing changed reported drift: $out"
done

# A change outside Terraform is drift.
id=$(tf_resources | jq -r '.[0].values.id')
auth=(-H "X-Quorvane-Auth-Token: $QUORVANE_API_TOKEN" -H "Content-Type: application/json")
record=$(curl -sf "${auth[@]}" "${QUORVANE_API_URL%/}$id" | jq -c '.name = "renamed outside"')
curl -sf -X PUT "${auth[@]}" --data "$record" "${QUORVANE_API_URL%/}$id" >/dev/null ||
  tf_fail "renaming $id at the service failed"
out=$(cd "$TF_DIR" && bash "$check" 2>&1) || tf_fail "the drift check failed: $out"
[[ "$(tail -n 1 <<<"$out")" == drift ]] || tf_fail "a rename at the service is not reported as drift: $out"
tf_run destroy -auto-approve -input=false -no-color
echo PASS
