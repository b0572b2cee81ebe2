#!/usr/bin/env bash
# Makes the wine prefix the Windows suites share, once, so that they do not
# race to make it. Nothing to do (and no failure) where wine is absent: the
# suites skip themselves then.
# Usage: wine-prefix.sh PREFIX
set -euo pipefail
prefix=$1
if ! command -v wine >/dev/null; then
  echo "wine is not installed here: nothing to prepare"
  exit 0
fi
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  WINEPREFIX=$prefix WINEDEBUG=-all wineboot --init
  WINEPREFIX=$prefix wineserver -w
fi
echo "wine prefix: $prefix"
