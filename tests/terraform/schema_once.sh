#!/usr/bin/env bash
# The provider declares that its schema is optional to ask for, so current
# Terraform asks for it once per command and gives every further instance it
# starts its cached copy: in a plan that starts the provider more than once,
# GetProviderSchema goes to the provider once (the calls Terraform's TRACE log
# names, less those it answered from its cache).
# Usage: schema_once.sh PROVIDER STANDIN
set -euo pipefail
. "$(dirname "$0")/lib.sh"
tf_setup current "$1" "$2"

cat >"$TF_WORK/main.tf" <<'HCL'
resource "quorvane_metric" "a" {
  name = "schema-once-a"
  type = "numeric"
}

resource "quorvane_metric" "b" {
  name = "schema-once-b"
  type = "text"
}
HCL
tf_config "$TF_WORK/main.tf"
tf_apply

log=$TF_WORK/trace.log
: >"$log"
tf_run plan -input=false -no-color
starts=$(grep -ac 'provider: starting plugin: path=.*terraform-provider-quorvane' "$log" || true)
asked=$(grep -acE 'GRPCProvider: GetProviderSchema$' "$log" || true)
cached=$(grep -ac 'GRPCProvider: returning cached schema' "$log" || true)
echo "plan: $starts provider starts, $asked schema requests, $cached of them from the cache"
[ "$starts" -ge 2 ] || tf_fail "the plan started the provider $starts times; the check needs two or more"
[ $((asked - cached)) -eq 1 ] ||
  tf_fail "the plan asked the provider for its schema $((asked - cached)) times, not once"
echo PASS
