# Sourced by scripts/release: what a release is checked against before anything
# is built, and the packing of one platform's archive.

# project_version [CMAKELISTS]: the version of project(... VERSION ...), the
# one place the number lives.
project_version() {
  sed -nE 's/^project\([^)]*VERSION ([0-9]+\.[0-9]+\.[0-9]+).*/\1/p' "${1:-CMakeLists.txt}" | head -n 1
}

# changelog_entry VERSION [CHANGELOG]: succeeds when the changelog has a
# heading for VERSION ("## 0.1.0", a date in parentheses after it allowed)
# that is not marked unreleased; otherwise says what is missing and fails. A
# release whose notes nobody wrote is not built.
changelog_entry() {
  local version=$1 changelog=${2:-CHANGELOG.md}
  local escaped=${version//./\\.}
  local heading
  heading=$(grep -E "^## +v?${escaped}( |\$)" "$changelog" 2>/dev/null | head -n 1 || true)
  if [ -z "$heading" ]; then
    echo "$changelog has no entry for $version (a heading \"## $version\"): write one before releasing" >&2
    return 1
  fi
  if [[ "$heading" == *unreleased* ]]; then
    echo "$changelog marks $version unreleased (\"$heading\"): date it or drop the mark before releasing" >&2
    return 1
  fi
}

# pack_zip ZIP FILE...: writes ZIP holding the FILEs under their own names
# (no folders), each with a fixed time stamp and without extra attributes, so
# the same files always give the same archive and checksum.
pack_zip() {
  local zip=$1
  shift
  local stage
  stage=$(mktemp -d)
  local f
  for f in "$@"; do
    cp "$f" "$stage/"
    touch -d 2000-01-01T00:00:00Z "$stage/$(basename "$f")"
  done
  rm -f "$zip"
  local names=()
  for f in "$@"; do names+=("$(basename "$f")"); done
  local abs
  abs=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")
  if ! (cd "$stage" && zip -q -X "$abs" "${names[@]}"); then
    rm -rf "$stage"
    return 1
  fi
  rm -rf "$stage"
}
