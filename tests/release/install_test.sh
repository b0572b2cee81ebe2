#!/usr/bin/env bash
# Installs the release from dist/ as the README says and applies the README's
# configuration against the stand-in: current Terraform from the filesystem
# mirror, Terraform 0.12 from the plugin folder. Exit 77 (skipped) when the
# release or the Terraform in question is absent.
# Usage: install_test.sh DIST_DIR STANDIN_BINARY current|0.12
set -euo pipefail
dist=$(cd "$1" 2>/dev/null && pwd) || { echo "no release in $1 (run scripts/release): skipped"; exit 77; }
standin=$2
which_tf=$3
here=$(cd "$(dirname "$0")" && pwd)
exe=$(ls "$dist"/plugins/linux_amd64/terraform-provider-quorvane_v* 2>/dev/null | head -n 1)
[[ -n "$exe" ]] || { echo "no release in $dist (run scripts/release): skipped"; exit 77; }
version=${exe##*_v}

case "$which_tf" in
  current)
    tf=$(command -v terraform || true)
    [[ -n "$tf" ]] || { echo "terraform not on PATH: skipped"; exit 77; }
    ;;
  0.12)
    unpack="${QV_SHARED_DIR:-$here/../../../shared}/tools/unpack"
    [[ -x "$unpack" ]] || { echo "Terraform 0.12.31 not available ($unpack): skipped"; exit 77; }
    tf=$("$unpack" terraform-0.12.31)
    ;;
esac
fail() { echo "FAIL: $*" >&2; exit 1; }

# The release is one self-contained executable.
if ldd "$exe" >/dev/null 2>&1; then fail "$exe is dynamically linked: $(ldd "$exe" | head -n 3)"; fi
"$exe" --version | grep -qx "terraform-provider-quorvane $version" || fail "--version: $("$exe" --version)"
(cd "$dist" && sha256sum --quiet -c "terraform-provider-quorvane_${version}_SHA256SUMS") ||
  fail "checksums do not match"

work=$(mktemp -d)
standin_pid=""
cleanup() {
  [[ -n "$standin_pid" ]] && kill "$standin_pid" 2>/dev/null && wait "$standin_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

token="release-token-$RANDOM$RANDOM"
QUORVANE_STANDIN_TOKEN="$token" "$standin" --listen 127.0.0.1:0 >"$work/standin.out" 2>&1 &
standin_pid=$!
for _ in $(seq 1 100); do [[ -s "$work/standin.out" ]] && break; sleep 0.1; done
api_url=$(head -n 1 "$work/standin.out")
[[ "$api_url" == http* ]] || fail "the stand-in did not start: $(cat "$work/standin.out")"
export QUORVANE_API_URL="$api_url" QUORVANE_API_TOKEN="$token"
export CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1 HOME="$work"
unset TF_LOG TF_CLI_ARGS TF_PLUGIN_CACHE_DIR

# The README's own snippets, as a user copies them: its first configuration,
# and for current Terraform its CLI configuration naming the mirror (the
# placeholder path filled in).
"$here/../terraform/readme_snippets.sh" "$here/../../README.md" "$work/snippets"
config=$(ls -v "$work"/snippets/config-*.tf 2>/dev/null | head -n 1)
[[ -n "$config" ]] || fail "no configuration snippet in README.md"
mkdir -p "$work/cfg"
cp "$config" "$work/cfg/main.tf"

if [[ "$which_tf" == current ]]; then
  mirror_snippet=$(grep -l 'filesystem_mirror' "$work"/snippets/cli-*.tfrc | head -n 1 || true)
  [[ -n "$mirror_snippet" ]] || fail "no filesystem_mirror snippet in README.md"
  sed -E "s|\"/abs/path/to/dist/mirror\"|\"$dist/mirror\"|" "$mirror_snippet" >"$work/cli.tfrc"
  grep -q "\"$dist/mirror\"" "$work/cli.tfrc" || fail "the README's mirror snippet names no /abs/path/to/dist/mirror"
  export TF_CLI_CONFIG_FILE="$work/cli.tfrc"
  "$tf" -chdir="$work/cfg" init -input=false -no-color >"$work/init.out" 2>&1 ||
    fail "init from the mirror: $(cat "$work/init.out")"
  run() { "$tf" -chdir="$work/cfg" "$@" -input=false -no-color; }
else
  : >"$work/empty.tfrc"
  export TF_CLI_CONFIG_FILE="$work/empty.tfrc"
  (cd "$work/cfg" && "$tf" init -input=false -no-color -plugin-dir="$dist/plugins/linux_amd64") \
    >"$work/init.out" 2>&1 || fail "init from the plugin folder: $(cat "$work/init.out")"
  run() { (cd "$work/cfg" && "$tf" "$@" -input=false -no-color); }
fi

run apply -auto-approve >"$work/apply.out" 2>&1 || fail "apply: $(cat "$work/apply.out")"
set +e
run plan -detailed-exitcode >"$work/plan.out" 2>&1
code=$?
set -e
[[ $code == 0 ]] || fail "plan after apply exits $code: $(cat "$work/plan.out")"
run destroy -auto-approve >"$work/destroy.out" 2>&1 || fail "destroy: $(cat "$work/destroy.out")"
echo "release $version installed and applied with $("$tf" version | head -n 1)"
