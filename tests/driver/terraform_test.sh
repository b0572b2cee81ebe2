#!/bin/sh
# The real Terraform drives the test provider through apply, an empty plan, an
# in-place update, a replacement and destroy. Exit 77 (skipped) without terraform.
# Usage: terraform_test.sh PROVIDER_BINARY
set -eu
command -v terraform >/dev/null 2>&1 || { echo "terraform not on PATH: skipped"; exit 77; }
provider=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/cfg"
ln -s "$provider" "$work/bin/terraform-provider-qvtest"
cat >"$work/cli.tfrc" <<EOT
provider_installation {
  dev_overrides {
    "example.com/qv/qvtest" = "$work/bin"
  }
  direct {}
}
EOT
export TF_CLI_CONFIG_FILE="$work/cli.tfrc" CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1
export HOME="${HOME:-$work}"
unset TF_LOG TF_CLI_ARGS

config() {  # size zone
  cat >"$work/cfg/main.tf.json" <<EOT
{
  "terraform": {"required_providers": {"qvtest": {"source": "example.com/qv/qvtest"}}},
  "provider": {"qvtest": {"store_dir": "$work/store"}},
  "resource": {"qvtest_thing": {
    "a": {"name": "alpha", "size": $1, "zone": "$2", "tags": {"team": "x"},
          "rule": [{"port": 80}, {"port": 443, "proto": "udp"}]},
    "b": {"name": "\${qvtest_thing.a.id}"}
  }},
  "data": {"qvtest_info": {"i": {"name": "\${qvtest_thing.b.name}"}}},
  "output": {"greeting": {"value": "\${data.qvtest_info.i.greeting}"}}
}
EOT
}
tf() { terraform -chdir="$work/cfg" "$@" -input=false -no-color; }
plan_code() {
  set +e
  tf plan -detailed-exitcode >"$work/plan.out" 2>&1
  code=$?
  set -e
  cat "$work/plan.out"
  return 0
}
fail() { echo "FAIL: $*"; exit 1; }

config 2 eu
tf apply -auto-approve
id1=$(ls "$work/store" | grep -c json)
[ "$id1" = 2 ] || fail "expected 2 objects after create, found $id1"
terraform -chdir="$work/cfg" output -raw greeting | grep -q "^hello thing-" || fail "data source output"

plan_code
[ "$code" = 0 ] || fail "plan after apply shows changes (exit $code)"

config 3 eu
plan_code
[ "$code" = 2 ] || fail "an update was not planned (exit $code)"
grep -q "updated in-place" "$work/plan.out" || fail "update is not in place"
tf apply -auto-approve
plan_code
[ "$code" = 0 ] || fail "plan after update shows changes"

config 3 us
plan_code
[ "$code" = 2 ] || fail "a replacement was not planned"
grep -q "must be replaced" "$work/plan.out" || fail "zone change does not force replacement"
tf apply -auto-approve
plan_code
[ "$code" = 0 ] || fail "plan after replacement shows changes"

tf destroy -auto-approve
left=$(ls "$work/store" | grep -c json || true)
[ "$left" = 0 ] || fail "objects left after destroy: $left"
echo "PASS"
