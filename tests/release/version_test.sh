#!/usr/bin/env bash
# The one version source: the built provider's --version is the project
# version with -dev+<short commit> of its source tree, and the build's version
# script (cmake/version.cmake) gives the project version alone for a release,
# "-dev" alone outside git (also for sources inside another repository), the
# commit of the tree's own repository otherwise, and leaves an unchanged
# version file untouched.
# Usage: version_test.sh PROVIDER CMAKE SOURCE_DIR PROJECT_VERSION
set -euo pipefail
provider=$1
cmake=$2
source_dir=$3
version=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

said=$("$provider" --version)
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  [[ "$said" =~ ^terraform-provider-quorvane\ ${version//./\\.}-dev\+([0-9a-f]{7,})$ ]] ||
    fail "--version says '$said'"
  git -C "$source_dir" cat-file -e "${BASH_REMATCH[1]}^{commit}" 2>/dev/null ||
    fail "--version names ${BASH_REMATCH[1]}, no commit of $source_dir"
else
  [ "$said" = "terraform-provider-quorvane $version-dev" ] || fail "--version says '$said'"
fi
echo "ok: $said"

# What the version script writes for a source folder, RELEASE ON or OFF.
text_of() {
  "$cmake" -DQV_SOURCE_DIR="$1" -DQV_OUT="$work/version.cc" -DQV_VERSION="$version" \
    -DQV_RELEASE="$2" -P "$source_dir/cmake/version.cmake" || fail "the version script failed"
  sed -n 's/.*return "\(.*\)";.*/\1/p' "$work/version.cc"
}

mkdir -p "$work/plain" "$work/repo/sub"
git -C "$work/repo" init -q
git -C "$work/repo" -c user.name=t -c user.email=t@example.invalid commit -q --allow-empty -m one
repo_commit=$(git -C "$work/repo" rev-parse --short HEAD)

while read -r folder release want; do
  got=$(text_of "$work/$folder" "$release")
  [ "$got" = "$want" ] || fail "$folder with QV_RELEASE=$release: '$got', not '$want'"
  echo "ok: $folder, QV_RELEASE=$release: $got"
done <<CASES
repo ON $version
plain OFF $version-dev
repo/sub OFF $version-dev
repo OFF $version-dev+$repo_commit
CASES

touch -d 2001-01-01 "$work/version.cc"
text_of "$work/repo" OFF >/dev/null
[ "$(stat -c %Y "$work/version.cc")" = "$(date -d 2001-01-01 +%s)" ] ||
  fail "an unchanged version was written again (everything that shows it would rebuild)"
echo PASS
