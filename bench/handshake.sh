#!/bin/sh
# Start-up benchmark of the provider plugins: median time from exec to the
# handshake line and resident memory after GetSchema, over repeated starts.
# Usage: bench/handshake.sh [BUILD_DIR] [RUNS]   (an optimised build gives fair numbers)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-50}
if [ ! -f "$build/build.ninja" ]; then
  # GCC 12 at -O2/-O3 reports false -Wrestrict positives inside libstdc++ string code.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=ON \
    -DCMAKE_CXX_FLAGS="-Wno-error=restrict" >/dev/null
fi
cmake --build "$build" -j 6 --target handshake_bench qv_test_provider >/dev/null
providers="$build/tests/driver/terraform-provider-qvtest"
if cmake --build "$build" -j 6 --target terraform-provider-quorvane >/dev/null 2>&1; then
  providers="$providers $build/src/terraform-provider-quorvane"
fi
for p in $providers; do
  echo "== $(basename "$p")"
  "$build/bench/handshake_bench" "$p" "$runs"
done
