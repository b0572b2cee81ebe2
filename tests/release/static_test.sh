#!/usr/bin/env bash
# A fully static release executable (scripts/release builds it): it asks for
# no program interpreter, its link reached none of glibc's functions that need
# the host's shared libraries at run time (the link map's cross references
# show every such reference replaced), and started as Terraform starts it, it
# answers the handshake and serves its schema, whatever OpenSSL configuration
# the host has. An arm64 executable runs under
# qemu-aarch64-static. Skipped (77) when it has not been built, or qemu is absent.
# Usage: static_test.sh PROVIDER TFDRIVER
set -euo pipefail
exe=$1
driver=$2
if [ ! -x "$exe" ]; then
  echo "skipped: no static release build at $exe (scripts/release makes it)"
  exit 77
fi
fail() { echo "FAIL: $*" >&2; exit 1; }
if readelf -l "$exe" | grep -q 'program interpreter'; then fail "$exe is not fully static"; fi

# Each of these glibc functions loads the host's name-service or other shared
# libraries; only glibc's own objects may refer to them.
map="$exe.map"
[[ -f "$map" ]] || fail "no link map at $map"
needs_host=dlopen,getaddrinfo,gethostbyname,getservbyname,getservbyport_r,getgrnam,getgrgid,getpwnam,getpwuid
refs=$(awk -v names="$needs_host" '
  BEGIN { n = split(names, list, ","); for (i = 1; i <= n; i++) want[list[i]] = 1 }
  /^Cross Reference Table/ { table = 1; next }
  !table { next }
  /^[^ ]/ { sym = $1; next }
  /^ +[^ ]/ { if (sym in want && $1 !~ /\/libc\.a\(/) print "  " sym " from " $1 }
' "$map")
[[ -z "$refs" ]] || fail "$exe reaches glibc functions that need the host's libraries:
$refs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
emulator=""
if readelf -h "$exe" | grep -q 'AArch64' && [[ "$(uname -m)" != aarch64 ]] &&
  ! grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-aarch64; then
  emulator=$(command -v qemu-aarch64-static || true)
  [[ -n "$emulator" ]] || { echo "skipped: qemu-aarch64-static not installed"; exit 77; }
fi
$emulator "$exe" --version | grep -q '^terraform-provider-quorvane [0-9]' ||
  fail "--version: $($emulator "$exe" --version)"
# The host's OpenSSL configuration is not read: one that names a module to
# load (which fails, and stops OpenSSL where it is read) changes nothing.
cat >"$work/openssl.cnf" <<'CNF'
config_diagnostics = 1
openssl_conf = openssl_init
[openssl_init]
providers = provider_sect
[provider_sect]
missing = missing_sect
[missing_sect]
module = /nonexistent/qv-missing-module.so
activate = 1
CNF
run_exe="$work/terraform-provider-quorvane"
printf '#!/bin/sh\nOPENSSL_CONF=%s exec %s %s "$@"\n' "$work/openssl.cnf" "$emulator" "$exe" >"$run_exe"
chmod +x "$run_exe"
schema=$("$driver" schema "$run_exe")
grep -q '"quorvane_check"' <<<"$schema" || fail "$exe did not serve its schema"
echo "ok: $exe is static ($(du -h "$exe" | cut -f1)), needs none of the host's libraries, and serves its schema"
