#!/usr/bin/env bash
# Provider CPU per refreshed check over HTTPS against HTTP: N quorvane_check
# resources are applied once, then refreshed by `terraform plan` (Terraform
# 0.12.31) against the stand-in over http and against a copy of it serving
# https itself (--tls-cert; a test CA added to the system's roots in
# SSL_CERT_FILE, as a user of a private CA does), in alternating runs. Each
# provider start runs through bench/cpu_of.cc (the kernel's account, to the
# microsecond) and the CPU (user + system) of all starts of one plan is summed.
# Prints the medians per check and their ratio. Every request opens its own
# connection and makes its own handshake (resuming the last session).
# Usage: bench/refresh_tls.sh [PROVIDER_BINARY] [STANDIN_BINARY] [N] [RUNS]
#   (default: the release build of this tree, stripped, and its stand-in; N 200, RUNS 5)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. bench/lib.sh
bench_build terraform-provider-quorvane standin cpu_of
cpu_of=$(realpath "$BENCH_BUILD/bench/cpu_of")
provider=$(realpath "${1:-$(bench_stripped "$BENCH_BUILD/src/terraform-provider-quorvane")}")
standin=$(realpath "${2:-$BENCH_BUILD/standin}")
n=${3:-200}
runs=${4:-5}
unpack="${QV_SHARED_DIR:-$root/../shared}/tools/unpack"
[[ -x "$unpack" ]] || { echo "no $unpack: skipped"; exit 0; }
tf=$("$unpack" terraform-0.12.31)
for tool in openssl curl jq; do
  command -v "$tool" >/dev/null || { echo "$tool missing"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1 HOME="$work"
: >"$work/empty.tfrc"
export TF_CLI_CONFIG_FILE="$work/empty.tfrc"
unset TF_LOG

(
  cd "$work"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=bench-ca
  openssl req -newkey rsa:2048 -nodes -keyout tls.key -out tls.csr -subj /CN=127.0.0.1
  printf 'subjectAltName=IP:127.0.0.1\n' >ext.cnf
  openssl x509 -req -in tls.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out tls.pem -days 2 \
    -extfile ext.cnf
) >/dev/null 2>&1
cat /etc/ssl/certs/ca-certificates.crt "$work/ca.pem" >"$work/roots.pem" 2>/dev/null ||
  cp "$work/ca.pem" "$work/roots.pem"

token="bench-$RANDOM$RANDOM"
# start_standin NAME [ARGS]: its base URL
start_standin() {
  local name=$1
  shift
  QUORVANE_STANDIN_TOKEN=$token "$standin" --listen 127.0.0.1:0 "$@" >"$work/$name.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do [[ -s "$work/$name.out" ]] && break; sleep 0.1; done
  head -n 1 "$work/$name.out"
}
control() { # URL METHOD WHAT [BODY, or @FILE]
  curl -sf -k -X "$2" -H "X-Quorvane-Auth-Token: $token" -H "Content-Type: application/json" \
    --data-binary "${4-}" "${1%/v2}/__control/$3"
}
http_url=$(start_standin http)
https_url=$(start_standin https --tls-cert "$work/tls.pem" --tls-key "$work/tls.key")
[[ "$http_url" == http://* && "$https_url" == https://* ]] ||
  { echo "the stand-ins did not start: $http_url $https_url"; exit 1; }

mkdir -p "$work/cfg/plugins"
cat >"$work/cfg/plugins/terraform-provider-quorvane_v0.1.0" <<SH
#!/bin/sh
exec "$cpu_of" "$work/cpu.log" "$provider" "\$@"
SH
chmod +x "$work/cfg/plugins/terraform-provider-quorvane_v0.1.0"
{
  echo 'provider "quorvane" {}'
  for i in $(seq 1 "$n"); do
    cat <<HCL
resource "quorvane_check" "c$i" {
  name = "check $i"
  collector {
    id = "/broker/1"
  }
  http {
    url = "https://www.example.com/health/$i"
  }
  metric {
    name = "duration"
    type = "numeric"
  }
}
HCL
  done
} >"$work/cfg/main.tf"
export QUORVANE_API_TOKEN=$token SSL_CERT_FILE="$work/roots.pem"
(cd "$work/cfg" && "$tf" init -input=false -no-color -plugin-dir="$work/cfg/plugins" >/dev/null)
(cd "$work/cfg" && QUORVANE_API_URL=$http_url "$tf" apply -auto-approve -input=false -no-color \
  -parallelism=10 >/dev/null)
# The https stand-in holds the same objects, under the same CIDs.
control "$http_url" GET "objects?seeded=1" |
  jq -c 'group_by(._cid | split("/")[1]) | map({key: (.[0]._cid | split("/")[1]), value: .})
         | from_entries' >"$work/seed.json"
control "$https_url" POST seed "@$work/seed.json" >/dev/null

# plan_cpu URL: CPU milliseconds of the provider per refreshed check in one plan.
plan_cpu() {
  : >"$work/cpu.log"
  (cd "$work/cfg" && QUORVANE_API_URL=$1 "$tf" plan -input=false -no-color -detailed-exitcode \
    >"$work/plan.out" 2>&1) || { cat "$work/plan.out"; exit 1; }
  awk -v n="$n" '{c += $1 + $2} END {printf "%.3f\n", c / 1000 / n}' "$work/cpu.log"
}
http=()
https=()
for _ in $(seq 1 "$runs"); do
  http+=("$(plan_cpu "$http_url")")
  https+=("$(plan_cpu "$https_url")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mh=$(median "${http[@]}")
ms=$(median "${https[@]}")
echo "refresh of $n checks, Terraform 0.12.31, provider CPU per check (median of $runs):"
echo "  http:  ${mh} ms   (runs: ${http[*]})"
echo "  https: ${ms} ms   (runs: ${https[*]})"
awk -v a="$ms" -v b="$mh" 'BEGIN {printf "  CPU ratio https/http: %.2f (target <= 1.50)\n", a / b}'
