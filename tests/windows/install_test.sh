#!/usr/bin/env bash
# Installs the windows_amd64 release from dist/ as a Windows user would:
# Terraform 0.13 for Windows, under wine, from the filesystem mirror; then
# apply, plan (no changes), import into an emptied state, plan again and
# destroy against the stand-in running natively. Before that, the released
# executable answers --version and needs no DLL beyond Windows' own.
# Exit 77 (skipped) when the release, wine or that Terraform is absent.
# Usage: install_test.sh DIST_DIR STANDIN
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dist=$(cd "$1" 2>/dev/null && pwd) || { echo "no release in $1 (run scripts/release): skipped"; exit 77; }
standin=$2
zip=$(ls "$dist"/terraform-provider-quorvane_*_windows_amd64.zip 2>/dev/null | head -n 1)
[[ -n "$zip" ]] || { echo "no windows_amd64 release in $dist (run scripts/release): skipped"; exit 77; }
command -v wine >/dev/null || { echo "wine is not installed here: skipped"; exit 77; }
unpack="${QV_SHARED_DIR:-$here/../../../shared}/tools/unpack"
[[ -x "$unpack" ]] || { echo "Terraform 0.13.7 for Windows not available ($unpack): skipped"; exit 77; }
tf_exe=$("$unpack" terraform-0.13.7.exe)
version=${zip##*/terraform-provider-quorvane_}
version=${version%_windows_amd64.zip}
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
standin_pid=""
cleanup() {
  [[ -n "$standin_pid" ]] && kill "$standin_pid" 2>/dev/null && wait "$standin_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# One executable of its own, needing only the DLLs every Windows has.
(cd "$work" && unzip -q "$zip") || fail "cannot unpack $zip"
exe=$work/terraform-provider-quorvane_v${version}.exe
[[ -f "$exe" ]] || fail "$zip does not hold terraform-provider-quorvane_v${version}.exe"
"$here/dll-check.sh" "$exe" || fail "$exe needs DLLs beyond Windows' own"
got=$("$here/wine-run" "$exe" --version | tr -d '\r')
[[ "$got" == "terraform-provider-quorvane $version" ]] || fail "--version: $got"
(cd "$dist" && sha256sum --quiet -c --ignore-missing "terraform-provider-quorvane_${version}_SHA256SUMS") ||
  fail "checksums do not match"
grep -q "_windows_amd64.zip" "$dist/terraform-provider-quorvane_${version}_SHA256SUMS" ||
  fail "the checksums do not cover the windows_amd64 zip"

token="release-token-$RANDOM$RANDOM"
QUORVANE_STANDIN_TOKEN="$token" "$standin" --listen 127.0.0.1:0 >"$work/standin.out" 2>&1 &
standin_pid=$!
for _ in $(seq 1 100); do [[ -s "$work/standin.out" ]] && break; sleep 0.1; done
api_url=$(head -n 1 "$work/standin.out")
[[ "$api_url" == http* ]] || fail "the stand-in did not start: $(cat "$work/standin.out")"
export QUORVANE_API_URL="$api_url" QUORVANE_API_TOKEN="$token"
export CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1
unset TF_LOG TF_CLI_ARGS TF_PLUGIN_CACHE_DIR TF_DATA_DIR

mkdir -p "$work/cfg"
cat >"$work/cfg/main.tf" <<HCL
terraform {
  required_providers {
    quorvane = {
      source  = "quorvane/quorvane"
      version = "$version"
    }
  }
}

provider "quorvane" {}

resource "quorvane_contact_group" "ops" {
  name = "windows release smoke test"
}
HCL
cat >"$work/cli.tfrc" <<TFRC
provider_installation {
  filesystem_mirror {
    path    = "$dist/mirror"
    include = ["registry.terraform.io/quorvane/quorvane"]
  }
}
TFRC
export TF_CLI_CONFIG_FILE="$work/cli.tfrc"
run() {
  local what=$1
  shift
  (cd "$work/cfg" && "$here/wine-run" "$tf_exe" "$@") >"$work/$what.out" 2>&1
}
run init init -input=false -no-color || fail "init from the mirror: $(cat "$work/init.out")"
ls "$work/cfg/.terraform/plugins/registry.terraform.io/quorvane/quorvane/$version/windows_amd64/" \
  >/dev/null 2>&1 || fail "init did not install the windows_amd64 provider: $(cat "$work/init.out")"
run apply apply -auto-approve -input=false -no-color || fail "apply: $(cat "$work/apply.out")"
no_changes() {
  local code=0
  run plan plan -detailed-exitcode -input=false -no-color || code=$?
  [[ $code == 0 ]] || fail "plan $1 exits $code: $(cat "$work/plan.out")"
}
no_changes "after apply"
run show show -json || fail "show: $(cat "$work/show.out")"
id=$(jq -r '.values.root_module.resources[] | select(.address == "quorvane_contact_group.ops")
            | .values.id' "$work/show.out")
[[ "$id" == /contact_group/* ]] || fail "no contact group in the state: $(cat "$work/show.out")"
run rm state rm -no-color quorvane_contact_group.ops || fail "state rm: $(cat "$work/rm.out")"
run import import -input=false -no-color quorvane_contact_group.ops "$id" ||
  fail "import: $(cat "$work/import.out")"
no_changes "after import"
run destroy destroy -auto-approve -input=false -no-color || fail "destroy: $(cat "$work/destroy.out")"
status=$(curl -s -o /dev/null -w '%{http_code}' -H "X-Quorvane-Auth-Token: $token" \
  -H "Accept: application/json" "${api_url%/}$id")
[[ "$status" == 404 ]] || fail "$id answers $status after destroy"
echo "windows_amd64 release $version installed from the mirror and driven with $(
  "$here/wine-run" "$tf_exe" version | head -n 1 | tr -d '\r')"
