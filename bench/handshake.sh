#!/bin/sh
# Start-up benchmark of the provider plugin, in alternating runs: CPU from
# exec to the handshake line (the kernel's account of the process, stopped at
# the handshake) against a bare gRPC server built here from the same static
# libraries (bench/bare_server.cc), and resident memory at the handshake
# against the null provider v2.1.2 (a Go SDK provider); their ratios against
# the targets. With valgrind installed, also the instructions to the
# handshake of both (callgrind, which counts the same on a busy machine).
# Usage: bench/handshake.sh [PROVIDER_BINARY] [RUNS]
#   (default: the release build of this tree, stripped as the release is)
set -eu
cd "$(dirname "$0")/.."
. bench/lib.sh
runs=${2:-30}
bench_build terraform-provider-quorvane bare_server handshake_bench
provider=${1:-$(bench_stripped "$BENCH_BUILD/src/terraform-provider-quorvane")}
bare=$(bench_stripped "$BENCH_BUILD/bench/bare_server")
peer=$(bench_peer)
[ -n "$peer" ] || echo "no shared tools: the null provider is not compared"
echo "executable: $(stat -c %s "$provider") bytes ($provider)"
"$BENCH_BUILD/bench/handshake_bench" --bare "$bare" ${peer:+--peer "$peer"} --runs "$runs" \
  "$provider"

# Instructions to the handshake: counting stops where the handshake line is
# written (symbols needed: the unstripped builds).
command -v valgrind >/dev/null || exit 0
instructions() {
  dir=$(mktemp -d)
  cert=$dir/client.pem
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-521 -nodes -keyout "$dir/key.pem" \
    -out "$cert" -days 1 -subj /CN=localhost 2>/dev/null
  TF_PLUGIN_MAGIC_COOKIE=d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2 \
    PLUGIN_PROTOCOL_VERSIONS=5 PLUGIN_MIN_PORT=10000 PLUGIN_MAX_PORT=25000 \
    PLUGIN_CLIENT_CERT=$(cat "$cert") \
    valgrind --tool=callgrind --dump-before='*WriteHandshake*' \
    --callgrind-out-file="$dir/out.%p" "$1" >"$dir/stdout" 2>"$dir/log" &
  pid=$!
  i=0
  while [ ! -s "$dir/stdout" ] && [ $i -lt 600 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  kill -9 $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  sed -n 's/^summary: //p' "$dir"/out.*.1 2>/dev/null | head -n 1
  rm -rf "$dir"
}
a=$(instructions "$BENCH_BUILD/src/terraform-provider-quorvane")
b=$(instructions "$BENCH_BUILD/bench/bare_server")
if [ -n "$a" ] && [ -n "$b" ]; then
  awk -v a="$a" -v b="$b" 'BEGIN {
    printf "instructions to the handshake: provider %.2fM, bare server %.2fM, ratio %.2f\n",
      a / 1e6, b / 1e6, a / b }'
fi
