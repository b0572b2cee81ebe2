#!/usr/bin/env bash
# The README's snippets through real Terraform as a user takes them: every
# configuration snippet alone in an empty folder, the provider found the way
# the README's "Using a locally built provider" says (current Terraform: its
# dev_overrides snippet, only the placeholder path filled in; 0.12: the
# executable under its versioned name in terraform.d/plugins beside the
# configuration, then terraform init). Each is validated, applied (and
# refreshed, finding nothing changed), planned with no changes and destroyed,
# which leaves nothing behind; current Terraform tolerated nothing of the
# provider beyond tolerated.txt.
# Usage: readme.sh VERSION PROVIDER STANDIN README.md
set -euo pipefail
here=$(dirname "$0")
. "$here/lib.sh"
tf_setup "$1" "$2" "$3"
provider=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
readme=$4

snippets=$TF_WORK/snippets
"$here/readme_snippets.sh" "$readme" "$snippets"
shopt -s nullglob
configs=("$snippets"/config-*.tf)
[ ${#configs[@]} -gt 0 ] || tf_fail "no configuration snippet in $readme"

if [ "$TF_VERSION" = 0.12 ]; then
  version=$("$provider" --version | awk '{print $2}')
  version=${version%%[-+]*} # the release this build leads to
else
  overrides=$(grep -l 'dev_overrides' "$snippets"/cli-*.tfrc | head -n 1 || true)
  [ -n "$overrides" ] || tf_fail "no dev_overrides snippet in $readme"
  sed -E "s|\"/abs/path/to/[^\"]*\"|\"$(dirname "$provider")\"|" "$overrides" >"$TF_CLI_CONFIG_FILE"
fi

for config in "${configs[@]}"; do
  echo "== $(basename "$config" .tf) of $readme"
  rm -rf "$TF_DIR"
  mkdir -p "$TF_DIR"
  cp "$config" "$TF_DIR/main.tf"
  if [ "$TF_VERSION" = 0.12 ]; then
    mkdir -p "$TF_DIR/terraform.d/plugins/linux_amd64"
    ln -s "$provider" "$TF_DIR/terraform.d/plugins/linux_amd64/terraform-provider-quorvane_v$version"
    tf_run init -input=false -no-color
  fi
  tf_run validate -no-color
  tf_apply
  tf_no_changes "after apply"
  created=$(tf_state_cids)
  tf_run destroy -auto-approve -input=false -no-color
  # shellcheck disable=SC2086
  tf_nothing_left $created
done
tf_tolerated
echo PASS
