#!/usr/bin/env bash
# What scripts/release checks before it builds, and the archive it packs
# (scripts/lib/package.sh): the changelog entry a version needs, a copy of the
# script refusing a version without one before it installs or builds anything,
# and an archive holding the executable and LICENSE under their own names,
# the same bytes however often it is packed. Skipped (77) without zip.
# Usage: package_test.sh REPO_ROOT
set -euo pipefail
root=$(cd "$1" && pwd)
command -v zip >/dev/null 2>&1 || { echo "zip is not installed: skipped"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=/dev/null
. "$root/scripts/lib/package.sh"

[ "$(project_version "$root/CMakeLists.txt")" != "" ] || fail "no project version in CMakeLists.txt"
changelog_entry "$(project_version "$root/CMakeLists.txt")" "$root/CHANGELOG.md" ||
  fail "CHANGELOG.md has no entry for the project's version"

# Each case: the changelog's headings (\n between them), the version, the
# status wanted and a text the message must hold.
while IFS='|' read -r headings version want_rc want_text; do
  printf '# Changelog\n\n%b\n\n- a change\n' "$headings" >"$work/CHANGELOG.md"
  rc=0
  changelog_entry "$version" "$work/CHANGELOG.md" >"$work/out" 2>&1 || rc=$?
  [ "$rc" = "$want_rc" ] || fail "'$headings' for $version: status $rc, not $want_rc: $(cat "$work/out")"
  [ -z "$want_text" ] || grep -qF -- "$want_text" "$work/out" || fail "'$headings' for $version: no '$want_text' in: $(cat "$work/out")"
done <<'CASES'
## 1.2.3|1.2.3|0|
## 1.2.3 (2024-05-01)|1.2.3|0|
## v1.2.3|1.2.3|0|
## 1.2.4\n## 1.2.3|1.2.3|0|
## 1.2.3 (unreleased)|1.2.3|1|marks 1.2.3 unreleased
## 1.2.30|1.2.3|1|no entry for 1.2.3
## 1x2y3|1.2.3|1|no entry for 1.2.3
### 1.2.3|1.2.3|1|no entry for 1.2.3
## 1.2.2|1.2.3|1|write one before releasing
CASES

# scripts/release itself, in a copy of the repository whose version has no
# entry: it stops with the message before installing packages or building.
copy="$work/repo"
mkdir -p "$copy/scripts/lib"
cp "$root/scripts/release" "$copy/scripts/"
cp "$root/scripts/lib/"*.sh "$copy/scripts/lib/"
cp "$root/LICENSE" "$copy/"
printf '#!/bin/sh\necho called >"%s/install-deps.called"\n' "$work" >"$copy/scripts/install-deps"
chmod +x "$copy/scripts/install-deps"
printf 'project(terraform_provider_quorvane VERSION 9.9.9 LANGUAGES CXX C)\n' >"$copy/CMakeLists.txt"
printf '# Changelog\n\n## 9.9.8\n\n- older\n' >"$copy/CHANGELOG.md"
rc=0
"$copy/scripts/release" >"$work/release.out" 2>&1 || rc=$?
[ "$rc" != 0 ] || fail "scripts/release built a version without a changelog entry"
grep -qF "CHANGELOG.md has no entry for 9.9.9" "$work/release.out" ||
  fail "scripts/release does not say why: $(cat "$work/release.out")"
[ ! -e "$work/install-deps.called" ] || fail "scripts/release installed packages before refusing"
[ ! -e "$copy/dist" ] || fail "scripts/release wrote dist/ before refusing"

# The archive: the executable and LICENSE, nothing else, no folders, and the
# same bytes from a second packing of files made at another time.
mkdir -p "$work/stage"
printf 'an executable' >"$work/stage/terraform-provider-quorvane_v9.9.9"
pack_zip "$work/a.zip" "$work/stage/terraform-provider-quorvane_v9.9.9" "$root/LICENSE"
names=$(unzip -Z1 "$work/a.zip" | sort | tr '\n' ' ')
[ "$names" = "LICENSE terraform-provider-quorvane_v9.9.9 " ] || fail "the archive holds: $names"
unzip -p "$work/a.zip" LICENSE | cmp -s - "$root/LICENSE" || fail "the archive's LICENSE differs"
grep -q "Mozilla Public License Version 2.0" "$root/LICENSE" || fail "LICENSE is not the MPL-2.0"
sleep 1
touch "$work/stage/terraform-provider-quorvane_v9.9.9"
pack_zip "$work/b.zip" "$work/stage/terraform-provider-quorvane_v9.9.9" "$root/LICENSE"
cmp -s "$work/a.zip" "$work/b.zip" || fail "packing the same files twice gives different archives"
echo PASS
