#!/usr/bin/env bash
# The example files of one folder through real Terraform. Each file becomes a
# module of its own (so it must stand alone, as the documentation shows it),
# all of them called from one root module: validate; unless the folder only
# configures the provider, apply (and a refresh that finds nothing changed),
# plan with no changes, and destroy, which leaves nothing behind; current
# Terraform tolerated nothing of the provider beyond tolerated.txt.
# Usage: example.sh VERSION PROVIDER STANDIN EXAMPLE_FOLDER
set -euo pipefail
. "$(dirname "$0")/lib.sh"
tf_setup "$1" "$2" "$3"
folder=$4

if ! grep -qsE '^(resource|data) ' "$folder"/*.tf; then
  tf_config "$folder"/*.tf
  tf_run validate -no-color
  echo PASS
  exit 0
fi

rm -rf "$TF_WORK/examples"
for example in "$folder"/*.tf; do
  name=$(basename "$example" .tf)
  mkdir -p "$TF_WORK/examples/$name"
  cp "$example" "$TF_WORK/examples/$name/"
  tf_requirement >"$TF_WORK/examples/$name/versions.tf"
  echo "module \"$name\" { source = \"./$name\" }" >>"$TF_WORK/examples/main.tf"
done
tf_config -r "$TF_WORK/examples/."
tf_run validate -no-color
tf_apply
tf_no_changes "after apply"
created=$(tf_state_cids)
tf_run destroy -auto-approve -input=false -no-color
# shellcheck disable=SC2086
tf_nothing_left $created
tf_tolerated
echo PASS
