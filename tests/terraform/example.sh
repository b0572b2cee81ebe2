#!/usr/bin/env bash
# One example file on its own through real Terraform: validate; unless it only
# configures the provider, apply it, plan with no changes, and destroy, which
# leaves nothing behind.
# Usage: example.sh VERSION PROVIDER STANDIN EXAMPLE.tf
set -euo pipefail
. "$(dirname "$0")/lib.sh"
tf_setup "$1" "$2" "$3"
example=$4

tf_config "$example"
tf_run validate -no-color
grep -qE '^(resource|data) ' "$example" || {
  echo PASS
  exit 0
}
tf_apply
tf_no_changes "after apply"
created=$(tf_state_cids)
tf_run destroy -auto-approve -input=false -no-color
# shellcheck disable=SC2086
tf_nothing_left $created
echo PASS
