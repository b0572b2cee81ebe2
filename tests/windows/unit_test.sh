#!/usr/bin/env bash
# The unit tests of the Windows build (scripts/build-windows), each test
# executable run whole under wine through that build's CTest.
# Usage: unit_test.sh WINDOWS_BUILD_DIR
set -euo pipefail
build=$1
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "no Windows build at $build (scripts/build-windows makes it): skipped"
  exit 77
fi
command -v wine >/dev/null || { echo "wine is not installed here: skipped"; exit 77; }
exec ctest --test-dir "$build" --output-on-failure -j 2
