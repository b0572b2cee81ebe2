#!/bin/sh
# Fails when docs/ differs from what docgen writes now; the fix is
# `scripts/docs` (or docgen REPO_ROOT REPO_ROOT/docs).
set -eu
docgen=$1
root=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$docgen" "$root" "$out"
if ! diff -ru "$root/docs" "$out" >"$out.diff" 2>&1; then
  echo "docs/ is stale; regenerate it with scripts/docs:"
  head -n 60 "$out.diff"
  rm -f "$out.diff"
  exit 1
fi
rm -f "$out.diff"
echo "docs/ is current"
