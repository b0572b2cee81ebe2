#!/usr/bin/env bash
# The count of what Terraform tolerated (lib.sh: tf_tolerated) read off a TRACE
# log as current Terraform writes it: each problem named by resource type,
# attribute and kind; planned defaults never counted; listed problems pass, any
# other fails its suite.
# Usage: tolerated_test.sh
set -uo pipefail
here=$(dirname "$0")
# shellcheck source=lib.sh
. "$here/lib.sh"
export TF_VERSION=current
TF_WORK=$(mktemp -d)
trap 'rm -rf "$TF_WORK"' EXIT

warn() { # ADDRESS WHAT PROBLEM...
  local addr=$1 what=$2
  shift 2
  echo "2026-01-01T00:00:00.000Z [WARN]  Provider \"registry.terraform.io/quorvane/quorvane\" $what for $addr, but we are tolerating it because it is using the legacy plugin SDK."
  echo "    The following problems may be the cause of any confusing errors from downstream operations:"
  for p in "$@"; do echo "      - $p"; done
  echo "2026-01-01T00:00:00.001Z [TRACE] next line"
}

failures=0
check() { # NAME WANT_RC WANT_OUTPUT_GREP
  local rc=0 out
  out=$( (tf_tolerated) 2>&1) || rc=$?
  if [ $rc -ne "$2" ] || ! grep -qF -- "$3" <<<"$out"; then
    echo "FAIL $1: exit $rc (want $2), output:"
    echo "$out"
    failures=$((failures + 1))
  fi
}

# Kinds, paths and types as the counter names them.
warn quorvane_check.http 'produced an invalid plan' \
  '.period: planned value cty.StringVal("120s") does not match config value cty.StringVal("2m")' \
  '.http[0].method: planned value cty.StringVal("GET") for a non-computed attribute' \
  >"$TF_WORK/trace.log"
warn 'module.m.quorvane_contact_group.on_call' 'produced an unexpected new value' \
  '.email[0].user: was null, but now cty.StringVal("")' \
  '.tags: was null, but now cty.SetValEmpty(cty.String)' \
  '.last_modified: was cty.NumberIntVal(1), but now cty.NumberIntVal(2)' \
  '.notes: was cty.StringVal("x"), but now null' \
  >>"$TF_WORK/trace.log"
lines=$(tf_tolerated_problems | cut -f1 | sort)
want=$(printf '%s\n' \
  'quorvane_check http.method planned-default' \
  'quorvane_check period plan-not-config' \
  'quorvane_contact_group email.user null-now-zero' \
  'quorvane_contact_group last_modified changed' \
  'quorvane_contact_group notes value-now-null' \
  'quorvane_contact_group tags null-now-zero' | sort)
if [ "$lines" != "$want" ]; then
  echo "FAIL problems as named:"
  diff <(echo "$want") <(echo "$lines")
  failures=$((failures + 1))
fi
check "unlisted problems fail, each named" 1 "NEW tolerated problem x1: quorvane_contact_group email.user null-now-zero"

# Only what the list names passes; a planned default alone is nothing.
export TF_TOLERATED_LIST=$TF_WORK/tolerated.txt
printf '# a comment\nquorvane_check period plan-not-config  # why\n' >"$TF_TOLERATED_LIST"
warn quorvane_check.http 'produced an invalid plan' \
  '.period: planned value cty.StringVal("120s") does not match config value cty.StringVal("2m")' \
  >"$TF_WORK/trace.log"
check "a listed problem passes" 0 "(listed in tolerated.txt) x1: quorvane_check period plan-not-config"
warn quorvane_check.http 'produced an invalid plan' \
  '.http[0].method: planned value cty.StringVal("GET") for a non-computed attribute' \
  >"$TF_WORK/trace.log"
check "a planned default is never counted" 0 "tolerated problems: none"

[ $failures -eq 0 ] || exit 1
echo PASS
