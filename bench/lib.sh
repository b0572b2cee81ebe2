# Shared by the benchmark scripts (source it from the repository's root).
#
# bench_build TARGET...: builds the targets in build/bench, configured as the
# release is (optimised, fully static: scripts/release), so that the provider
# and the bare server measured are linked as users get them; prints nothing.
# bench_stripped PATH: a stripped copy of the executable, as the release
# archives hold it, in build/bench/stripped/; prints its path.
# bench_peer: the null provider v2.1.2, a Go SDK provider (empty when the
# shared tools are absent).
BENCH_BUILD=${QV_BENCH_BUILD:-build/bench}

bench_build() {
  if ! grep -qs '^QV_STATIC:BOOL=ON' "$BENCH_BUILD/CMakeCache.txt"; then
    cmake -S . -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_STATIC=ON \
      -DQV_RELEASE=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON >/dev/null
  fi
  cmake --build "$BENCH_BUILD" -j "${QV_JOBS:-4}" --target "$@" >/dev/null
}

bench_stripped() {
  local out="$BENCH_BUILD/stripped/$(basename "$1")"
  mkdir -p "$BENCH_BUILD/stripped"
  if [ ! -f "$out" ] || [ "$1" -nt "$out" ]; then strip -o "$out" "$1"; fi
  echo "$out"
}

bench_peer() {
  local unpack="${QV_SHARED_DIR:-../shared}/tools/unpack"
  if [ -x "$unpack" ]; then "$unpack" terraform-provider-null_v2.1.2_x4; fi
}
