#!/usr/bin/env bash
# The install steps of the provider's documentation page (tools/docgen/index.md,
# written to docs/index.md) are the README's, word for word: every CLI
# configuration and every command snippet there is one of the README's, which
# the release suites run as written on Linux and, under wine, on Windows.
# Usage: install_snippets_test.sh REPO_ROOT
set -euo pipefail
root=$1
snippets=$root/tests/terraform/readme_snippets.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$snippets" "$root/tools/docgen/index.md" "$work/docs"
"$snippets" "$root/README.md" "$work/readme"
shopt -s nullglob
checked=0
for snippet in "$work"/docs/cli-*.tfrc "$work"/docs/sh-*.sh "$work"/docs/bat-*.bat; do
  found=0
  for other in "$work"/readme/*; do
    if cmp -s "$snippet" "$other"; then found=1; fi
  done
  [ $found = 1 ] || { echo "FAIL: this install snippet of tools/docgen/index.md is not in README.md:" >&2; cat "$snippet" >&2; exit 1; }
  checked=$((checked + 1))
done
[ $checked -ge 4 ] || { echo "FAIL: only $checked install snippets in tools/docgen/index.md (Linux and Windows, 0.13+ and 0.12)" >&2; exit 1; }
echo "PASS: $checked install snippets of the docs are the README's"
