#!/usr/bin/env bash
# Provider CPU of `terraform plan` over state-only objects, with current
# Terraform and with 0.12.31: N quorvane_metric against N null_resource of the
# null provider v2.1.2 (a Go SDK provider), in alternating runs. Every
# provider start runs through bench/cpu_of.cc, which logs the kernel's account
# of the process (all threads, to the microsecond); the CPU of all starts of
# one plan is summed. The marginal cost per object is the plan of N objects
# less the plan of N0, over N - N0: what each further object costs, without
# the starts every plan pays.
# Usage: bench/plan_cost.sh [PROVIDER_BINARY] [N] [RUNS] [N0]
#   (default: the release build of this tree, stripped; N 500, RUNS 5, N0 20)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. bench/lib.sh
bench_build terraform-provider-quorvane cpu_of
provider=$(realpath "${1:-$(bench_stripped "$BENCH_BUILD/src/terraform-provider-quorvane")}")
cpu_of=$(realpath "$BENCH_BUILD/bench/cpu_of")
n=${2:-500}
runs=${3:-5}
n0=${4:-20}
unpack="${QV_SHARED_DIR:-$root/../shared}/tools/unpack"
[[ -x "$unpack" ]] || { echo "no $unpack: skipped"; exit 0; }
null=$("$unpack" terraform-provider-null_v2.1.2_x4)
declare -A terraform=([current]=$(command -v terraform || true)
  [0.12]=$("$unpack" terraform-0.12.31))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1 HOME="$work"
unset TF_LOG TF_CLI_ARGS TF_DATA_DIR TF_PLUGIN_CACHE_DIR TF_WORKSPACE
# State-only objects: the provider needs settings but never calls the service.
export QUORVANE_API_TOKEN=unused QUORVANE_API_URL=http://127.0.0.1:9/v2

# setup VERSION NAME COUNT BINARY SOURCE RESOURCE_BLOCK: a folder with COUNT
# objects applied, the provider started through cpu_of (through callgrind
# instead while QV_BENCH_CALLGRIND names a folder for its counts).
setup() {
  local version=$1 name=$2 count=$3 binary=$4 source=$5 block=$6
  local dir="$work/$version-$name-$count" tf=${terraform[$1]}
  mkdir -p "$dir/plugins"
  local plugin
  if [[ $version == 0.12 ]]; then
    plugin=terraform-provider-${name}_v9.9.9
    : >"$dir/cli.tfrc"
  else
    plugin=terraform-provider-$name
    cat >"$dir/cli.tfrc" <<EOF
provider_installation {
  dev_overrides {
    "$source" = "$dir/plugins"
  }
  direct {}
}
EOF
  fi
  cat >"$dir/plugins/$plugin" <<EOF
#!/bin/sh
if [ -n "\$QV_BENCH_CALLGRIND" ]; then
  exec valgrind --tool=callgrind --callgrind-out-file="\$QV_BENCH_CALLGRIND/cg.%p" "$binary" "\$@" \
    2>>"\$QV_BENCH_CALLGRIND/valgrind.log"
fi
exec "$cpu_of" "$dir/cpu.log" "$binary" "\$@"
EOF
  chmod +x "$dir/plugins/$plugin"
  {
    # 0.12 finds the provider by its file name and knows no source.
    [[ $version == 0.12 ]] ||
      printf 'terraform {\n  required_providers {\n    %s = { source = "%s" }\n  }\n}\n' \
        "$name" "$source"
    echo "provider \"$name\" {}"
    for i in $(seq 1 "$count"); do printf "$block\n" "$i" "$i"; done
  } >"$dir/main.tf"
  export TF_CLI_CONFIG_FILE="$dir/cli.tfrc"
  if [[ $version == 0.12 ]]; then
    (cd "$dir" && "$tf" init -input=false -no-color -plugin-dir="$dir/plugins" >/dev/null)
  fi
  (cd "$dir" && "$tf" apply -auto-approve -input=false -no-color >/dev/null 2>&1) ||
    { echo "apply failed in $dir" >&2; exit 1; }
}

# plan_cpu VERSION NAME COUNT: CPU milliseconds of the provider starts of one plan.
plan_cpu() {
  local dir="$work/$1-$2-$3"
  : >"$dir/cpu.log"
  (cd "$dir" && TF_CLI_CONFIG_FILE="$dir/cli.tfrc" "${terraform[$1]}" plan -input=false \
    -no-color -detailed-exitcode >/dev/null 2>&1) || { echo "plan failed in $dir" >&2; exit 1; }
  awk '{ us += $1 + $2 } END { printf "%.3f\n", us / 1000 }' "$dir/cpu.log"
}

# plan_instructions VERSION NAME COUNT: instructions of the provider starts of
# one plan, as callgrind counts them (the same on a busy machine; the kernel's
# work is not among them).
# A start Terraform kills before callgrind has written its counts (it waits two
# seconds after asking a plugin to exit) leaves them out: the plan is repeated.
plan_instructions() {
  local dir="$work/$1-$2-$3" try
  for try in 1 2 3; do
    rm -rf "$dir/cg"
    mkdir -p "$dir/cg"
    (cd "$dir" && QV_BENCH_CALLGRIND="$dir/cg" TF_CLI_CONFIG_FILE="$dir/cli.tfrc" \
      "${terraform[$1]}" plan -input=false -no-color -detailed-exitcode >/dev/null 2>&1) ||
      { echo "plan failed in $dir" >&2; exit 1; }
    if [ "$(grep -l '^summary: ' "$dir"/cg/cg.* | wc -l)" -eq "$(ls "$dir"/cg/cg.* | wc -l)" ]; then
      cat "$dir"/cg/cg.* | sed -n 's/^summary: //p' | awk '{ n += $1 } END { printf "%d\n", n }'
      return
    fi
  done
  echo "callgrind wrote no counts for some starts in $dir" >&2
  exit 1
}

median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

metric='resource "quorvane_metric" "m%s" {\n  name = "metric-%s"\n  type = "numeric"\n}'
trigger='resource "null_resource" "n%s" {\n  triggers = { n = "%s" }\n}'
echo "provider: $provider"
for version in current 0.12; do
  tf=${terraform[$version]}
  [[ -n "$tf" ]] || { echo "no Terraform $version: skipped"; continue; }
  for count in "$n0" "$n"; do
    setup "$version" quorvane "$count" "$provider" quorvane/quorvane "$metric"
    setup "$version" null "$count" "$null" hashicorp/null "$trigger"
  done
  declare -A plans=()
  ours=()
  theirs=()
  for _ in $(seq 1 "$runs"); do
    for name in quorvane null; do
      small=$(plan_cpu "$version" "$name" "$n0")
      large=$(plan_cpu "$version" "$name" "$n")
      plans[$name]+="$large "
      per=$(awk -v a="$large" -v b="$small" -v d=$((n - n0)) 'BEGIN { printf "%.4f", (a - b) / d }')
      if [[ $name == quorvane ]]; then ours+=("$per"); else theirs+=("$per"); fi
    done
  done
  mo=$(median "${ours[@]}")
  mt=$(median "${theirs[@]}")
  # shellcheck disable=SC2086
  echo "$("$tf" version | head -n 1), provider CPU of a plan (median of $runs runs):"
  # shellcheck disable=SC2086
  echo "  $n quorvane_metric: $(median ${plans[quorvane]}) ms; $n null_resource: $(median ${plans[null]}) ms"
  echo "  marginal per object: quorvane $mo ms (runs: ${ours[*]}), null $mt ms"
  awk -v a="$mo" -v b="$mt" 'BEGIN {
    printf "  marginal plan cost per object: %.3f ms (target <= 0.100)%s; ratio quorvane/null %.2f\n",
      a, a <= 0.1 ? "" : "  ABOVE TARGET", a / b }'
  if command -v valgrind >/dev/null; then
    small=$(plan_instructions "$version" quorvane "$n0")
    large=$(plan_instructions "$version" quorvane "$n")
    awk -v a="$large" -v b="$small" -v d=$((n - n0)) 'BEGIN {
      printf "  instructions per object (callgrind): quorvane %.0f\n", (a - b) / d }'
  fi
done
