#!/bin/sh
# Start-up benchmark of the provider plugin against the null provider v2.1.2
# (a Go SDK provider), in alternating runs: median time from exec to the
# handshake line and resident memory after GetSchema, and their ratios.
# Usage: bench/handshake.sh [PROVIDER_BINARY] [RUNS]
#   (default: the release executable, built by scripts/release)
set -eu
cd "$(dirname "$0")/.."
provider=${1:-build/static/src/terraform-provider-quorvane}
runs=${2:-50}
[ -x "$provider" ] || scripts/release >/dev/null
build=build/bench
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF \
    -DQV_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" -j 6 --target handshake_bench >/dev/null
unpack="${QV_SHARED_DIR:-../shared}/tools/unpack"
peer=""
if [ -x "$unpack" ]; then
  peer=$("$unpack" terraform-provider-null_v2.1.2_x4)
else
  echo "no $unpack: the null provider is not compared"
fi
"$build/bench/handshake_bench" "$provider" $peer "$runs"
