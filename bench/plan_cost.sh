#!/usr/bin/env bash
# Provider CPU for one `terraform plan` of N state-only objects with Terraform
# 0.12.31: N quorvane_metric against N null_resource of the null provider
# v2.1.2 (a Go SDK provider), in alternating runs. Each provider start is
# wrapped in /usr/bin/time, and the CPU (user + system) of all starts of one
# plan is summed. Prints the medians and the ratio.
# Usage: bench/plan_cost.sh [PROVIDER_BINARY] [N] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# The release executable (scripts/release builds it static) by default.
provider=$(realpath "${1:-build/static/src/terraform-provider-quorvane}")
n=${2:-500}
runs=${3:-5}
unpack="${QV_SHARED_DIR:-$root/../shared}/tools/unpack"
[[ -x "$unpack" ]] || { echo "no $unpack: skipped"; exit 0; }
tf=$("$unpack" terraform-0.12.31)
null=$("$unpack" terraform-provider-null_v2.1.2_x4)
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time missing (Debian package time)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1 HOME="$work"
: >"$work/empty.tfrc"
export TF_CLI_CONFIG_FILE="$work/empty.tfrc"
unset TF_LOG
# State-only objects: the provider needs settings but never calls the service.
export QUORVANE_API_TOKEN=unused QUORVANE_API_URL=http://127.0.0.1:9/v2

# setup NAME REAL_BINARY PLUGIN_FILE_NAME RESOURCE_BLOCK
setup() {
  local dir="$work/$1"
  mkdir -p "$dir/plugins"
  # The wrapper keeps the plugin's name, so Terraform finds it; time writes to a file.
  cat >"$dir/plugins/$3" <<SH
#!/bin/sh
exec /usr/bin/time -a -o "$dir/cpu.log" -f "%U %S %M" "$2" "\$@"
SH
  chmod +x "$dir/plugins/$3"
  {
    echo "provider \"$1\" {}"
    for i in $(seq 1 "$n"); do printf "$4\n" "$i" "$i"; done
  } >"$dir/main.tf"
  (cd "$dir" && "$tf" init -input=false -no-color -plugin-dir="$dir/plugins" >/dev/null)
  (cd "$dir" && "$tf" apply -auto-approve -input=false -no-color -parallelism=10 >/dev/null)
}

# plan_cpu NAME: CPU seconds of the provider starts of one plan, and the
# largest resident size (KiB) of any of them
plan_cpu() {
  local dir="$work/$1"
  : >"$dir/cpu.log"
  (cd "$dir" && "$tf" plan -input=false -no-color -detailed-exitcode >/dev/null)
  awk '{u+=$1; s+=$2; if ($3 > m) m = $3} END {printf "%.3f %d\n", u+s, m}' "$dir/cpu.log"
}

setup quorvane "$provider" terraform-provider-quorvane_v0.1.0 \
  'resource "quorvane_metric" "m%s" {\n  name = "metric-%s"\n  type = "numeric"\n}'
setup null "$null" terraform-provider-null_v2.1.2_x4 \
  'resource "null_resource" "n%s" {\n  triggers = { n = "%s" }\n}'

ours=()
theirs=()
ours_rss=0
theirs_rss=0
for _ in $(seq 1 "$runs"); do
  read -r cpu rss < <(plan_cpu quorvane)
  ours+=("$cpu")
  ((rss > ours_rss)) && ours_rss=$rss
  read -r cpu rss < <(plan_cpu null)
  theirs+=("$cpu")
  ((rss > theirs_rss)) && theirs_rss=$rss
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mo=$(median "${ours[@]}")
mt=$(median "${theirs[@]}")
echo "plan of $n state-only objects, Terraform 0.12.31, provider CPU (median of $runs):"
echo "  quorvane_metric: ${mo}s   (runs: ${ours[*]})"
echo "  null_resource:   ${mt}s   (runs: ${theirs[*]})"
awk -v a="$mo" -v b="$mt" 'BEGIN {printf "  CPU ratio quorvane/null: %.2f (target <= 0.30)\n", a / b}'
awk -v a="$ours_rss" -v b="$theirs_rss" 'BEGIN {
  printf "  largest resident size: %.1f MiB vs %.1f MiB, ratio %.2f (target <= 1.00)\n",
    a / 1024, b / 1024, a / b }'
