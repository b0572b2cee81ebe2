#!/usr/bin/env bash
# The main job as scripts/run drives it without Terraform on PATH: the
# stand-in, then tools/tfdriver applying examples/check/main.tf.json, planning
# it again (no changes) and destroying it. Its output is what Terraform's would
# be: no note of what Terraform tolerates of the legacy type system (Terraform
# keeps those in its log) and no sensitive value (the checks' headers are).
# Usage: main_job_test.sh TFDRIVER PROVIDER STANDIN EXAMPLE.tf.json
set -euo pipefail
driver=$1
provider=$2
standin=$3
example=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
standin_pid=""
cleanup() {
  [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null && { wait "$standin_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
token="main-job-$RANDOM$RANDOM"
"$standin" --listen 127.0.0.1:0 --token "$token" >"$work/standin.out" 2>"$work/standin.err" &
standin_pid=$!
for _ in $(seq 1 100); do [ -s "$work/standin.out" ] && break; sleep 0.1; done
export QUORVANE_API_URL=$(head -n 1 "$work/standin.out") QUORVANE_API_TOKEN=$token
[ -n "$QUORVANE_API_URL" ] || fail "the stand-in did not start: $(cat "$work/standin.err")"
cp "$example" "$work/main.tf.json"
args=(--provider "$provider" --config "$work/main.tf.json" --state "$work/terraform.tfstate")
"$driver" apply "${args[@]}" >"$work/out" 2>&1 || fail "apply: $(cat "$work/out")"
rc=0
"$driver" plan "${args[@]}" --detailed-exitcode >>"$work/out" 2>&1 || rc=$?
[ $rc = 0 ] || fail "the plan after apply exits $rc: $(cat "$work/out")"
"$driver" destroy "${args[@]}" >>"$work/out" 2>&1 || fail "destroy: $(cat "$work/out")"

grep -q "Plan: 3 to add, 0 to change, 0 to destroy." "$work/out" || fail "no plan shown: $(cat "$work/out")"
! grep -q "tolerated" "$work/out" || fail "legacy-type-system notes shown: $(grep tolerated "$work/out" | head -n 3)"
! grep -q "^Warning" "$work/out" || fail "warnings shown: $(grep -A2 '^Warning' "$work/out" | head)"
# Every header of the example, name or value: a set block holding a secret is
# shown without its contents, as Terraform shows it.
for secret in $(jq -r '.. | objects | .headers? // empty | to_entries[] | .key, .value' "$example"); do
  [ ${#secret} -lt 3 ] && continue # too short to tell from other text
  ! grep -qF -- "$secret" "$work/out" || fail "the sensitive '$secret' is shown: $(grep -F -- "$secret" "$work/out")"
done
grep -q "(sensitive value)\|its contents will not be displayed" "$work/out" ||
  fail "the sensitive blocks are not shown as Terraform shows them"
# With --verbose the notes are there, for whoever looks for them.
"$driver" plan "${args[@]}" --verbose >"$work/verbose" 2>&1 || fail "plan --verbose: $(cat "$work/verbose")"
grep -q "tolerated because the provider uses the legacy type system" "$work/verbose" ||
  fail "--verbose shows no legacy-type-system note"
echo PASS
