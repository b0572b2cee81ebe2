#!/usr/bin/env bash
# The fully static release executable (scripts/release builds it): ldd calls it
# not a dynamic executable, and started as Terraform starts it, it answers the
# handshake and serves its schema. Skipped (77) when it has not been built.
# Usage: static_test.sh PROVIDER TFDRIVER
set -euo pipefail
exe=$1
driver=$2
if [ ! -x "$exe" ]; then
  echo "skipped: no static release build at $exe (scripts/release makes it)"
  exit 77
fi
if ! { ldd "$exe" 2>&1 || true; } | grep -q "not a dynamic executable"; then
  echo "FAIL: $exe is not fully static:"
  ldd "$exe" || true
  exit 1
fi
schema=$("$driver" schema "$exe")
if ! grep -q '"quorvane_check"' <<<"$schema"; then
  echo "FAIL: $exe did not serve its schema"
  exit 1
fi
echo "ok: $exe is static ($(du -h "$exe" | cut -f1)) and serves its schema"
