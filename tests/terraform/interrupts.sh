#!/usr/bin/env bash
# Ctrl-C and termination through real Terraform. Ctrl-C is sent as a terminal
# sends it, to Terraform's whole process group, which the provider shares:
#  - during a create the service holds for 4 s: Terraform stops, the provider
#    lets the sent POST finish (within its 15 s grace), and the object is in the
#    state: none is left at the service that no state names;
#  - while a refresh meets 503s (Terraform sends no Stop while it refreshes, nor
#    0.12 while it plans): the provider's waits between retries end, and the
#    command ends within seconds, not after its retries (about a minute);
#  - SIGTERM to a provider whose Terraform was killed, waiting between retries:
#    it ends at once.
# Usage: interrupts.sh VERSION PROVIDER STANDIN
set -euo pipefail
. "$(dirname "$0")/lib.sh"
[ -z "${TF_ACC:-}" ] || {
  echo "the faults are the stand-in's: skipped under TF_ACC"
  exit 77
}
tf_setup "$1" "$2" "$3"
printf 'resource "quorvane_worksheet" "this" {\n  title = "w"\n}\n' >"$TF_WORK/main.tf"
tf_config "$TF_WORK/main.tf"

fault() { tf_control POST faults "{\"faults\":[$1]}" >/dev/null; }
# Waits until the first fault in force has been met (at most 30 s).
fault_met() {
  local _ times
  times=$(tf_control GET faults | jq '.faults[0].times // 1')
  for _ in $(seq 1 600); do
    [ "$(tf_control GET faults | jq '.faults[0].left')" -lt "$times" ] && return
    sleep 0.05
  done
  tf_fail "the fault was never met"
}
# Starts Terraform in a process group of its own, as a terminal's foreground
# job; its pid (the group's id) in $job.
start_job() {
  (cd "$TF_DIR" && TF_LOG=TRACE TF_LOG_PATH="$TF_WORK/trace.log" exec setsid "$TF" "$@" \
    -input=false -no-color >"$TF_WORK/last.out" 2>&1) &
  job=$!
}
# Waits for the job to end (at most SECONDS); its exit code in $rc, or fails.
wait_job() { # SECONDS
  local _
  for _ in $(seq 1 $(($1 * 20))); do
    kill -0 "$job" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$job" 2>/dev/null; then
    kill -KILL -- "-$job" 2>/dev/null || true
    cat "$TF_WORK/last.out"
    tf_fail "Terraform did not end within $1 s"
  fi
  rc=0
  wait "$job" || rc=$?
}
ctrl_c() { kill -INT -- "-$job"; }
service_cids() { tf_control GET objects | jq -r '.[]._cid' | sort; }
state_cids_sorted() { tf_state_cids | sort; }

echo "== Ctrl-C during a create the service answers 4 s later: the object is known"
fault '{"prefix": "/worksheet", "method": "POST", "latency_ms": 4000}'
start_job apply -auto-approve
fault_met
sleep 0.5
ctrl_c
wait_job 30
echo "apply exited $rc"
[ -n "$(service_cids)" ] || tf_fail "the service holds no worksheet"
[ "$(service_cids)" = "$(state_cids_sorted)" ] ||
  { cat "$TF_WORK/last.out"; tf_fail "objects no state names: service $(service_cids | tr '\n' ' '), state $(state_cids_sorted | tr '\n' ' ')"; }
tf_control DELETE faults >/dev/null
tf_run destroy -auto-approve -input=false -no-color
tf_nothing_left

tf_apply
for command in plan apply; do
  echo "== Ctrl-C during $command while the refresh meets 503s: it ends within seconds"
  fault '{"prefix": "/worksheet", "method": "GET", "status": 503, "times": 1000}'
  args=()
  [ "$command" = plan ] || args=(-auto-approve)
  start_job "$command" "${args[@]}"
  fault_met
  sleep 0.5
  start=$(tf_now)
  ctrl_c
  wait_job 30
  took=$(tf_since "$start")
  echo "$command ended ${took}s after Ctrl-C, exit $rc"
  tf_less "$took" 5 || tf_fail "$command took ${took}s after Ctrl-C"
  tf_control DELETE faults >/dev/null
done

echo "== SIGTERM to a provider waiting between retries, its Terraform killed: it ends at once"
fault '{"prefix": "/worksheet", "method": "GET", "status": 503, "times": 1000}'
start_job plan
fault_met
# The processes below PID (Terraform 0.12 runs itself once more below its first process).
descendants() {
  local child
  for child in $(pgrep -P "$1" || true); do
    echo "$child"
    descendants "$child"
  done
}
provider="" terraforms=("$job")
for pid in $(descendants "$job"); do
  if [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == */terraform-provider-quorvane* ]]; then
    provider=$pid
  else
    terraforms+=("$pid")
  fi
done
[ -n "$provider" ] || tf_fail "no provider process under Terraform $job"
kill -KILL "${terraforms[@]}"
wait "$job" 2>/dev/null || true
# Running, not yet a zombie its new parent has to reap.
alive() { [ -r "/proc/$1/stat" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; }
start=$(tf_now)
kill -TERM "$provider"
for _ in $(seq 1 500); do
  alive "$provider" || break
  sleep 0.02
done
took=$(tf_since "$start")
alive "$provider" && { kill -KILL "$provider"; tf_fail "the provider outlived SIGTERM by 10 s"; }
echo "the provider ended ${took}s after SIGTERM"
tf_less "$took" 1 || tf_fail "the provider took ${took}s to end"
tf_control DELETE faults >/dev/null
tf_run destroy -auto-approve -input=false -no-color
tf_nothing_left
echo PASS
