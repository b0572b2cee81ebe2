#!/usr/bin/env bash
# The provider's schema as current Terraform reads it (`terraform providers
# schema -json`) must equal the golden copy: every attribute's type, flags,
# description and block nesting, byte for byte. Only the schema of this provider
# is compared, without the output's format version.
# Usage: schema.sh PROVIDER STANDIN GOLDEN.json
# With QV_WRITE_GOLDEN=1 it writes GOLDEN.json instead (after a deliberate change).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
tf_setup current "$1" "$2"
golden=$3

# Any configuration naming the provider: its requirement alone.
: >"$TF_WORK/main.tf"
tf_config "$TF_WORK/main.tf"
got=$TF_WORK/schema.json
tf providers schema -json 2>"$TF_WORK/schema.err" |
  jq -S '.provider_schemas["registry.terraform.io/quorvane/quorvane"]' >"$got" ||
  tf_fail "terraform providers schema -json failed: $(cat "$TF_WORK/schema.err")"
[ "$(cat "$got")" != null ] || tf_fail "the output holds no schema of quorvane/quorvane"

if [ -n "${QV_WRITE_GOLDEN:-}" ]; then
  cp "$got" "$golden"
  echo "wrote $golden"
  exit 0
fi
if ! diff -u "$golden" "$got" >"$TF_WORK/schema.diff"; then
  head -n 80 "$TF_WORK/schema.diff"
  tf_fail "the provider schema differs from $golden (QV_WRITE_GOLDEN=1 rewrites it)"
fi
echo PASS
