#!/usr/bin/env bash
# Installs the windows_amd64 release from dist/ as a Windows user following
# the README would, under wine in a fresh prefix (an empty %APPDATA%, as on a
# new machine): Terraform 0.13 for Windows reads the README's CLI
# configuration from %APPDATA%\terraform.rc (no TF_CLI_CONFIG_FILE) and
# installs from the mirror; Terraform 0.12 for Windows finds the executable
# where the README's Command Prompt steps, run as written, copy it
# (%APPDATA%\terraform.d\plugins\windows_amd64). Then the README's configuration
# with a contact group: apply, plan (no changes), import into an emptied state,
# plan again and destroy against the stand-in running natively. Before that,
# the released executable answers --version and needs no DLL beyond Windows'
# own. Exit 77 (skipped) when the release, wine or that Terraform is absent.
# Usage: install_test.sh DIST_DIR STANDIN README.md 0.13|0.12
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dist=$(cd "$1" 2>/dev/null && pwd) || { echo "no release in $1 (run scripts/release): skipped"; exit 77; }
standin=$2
readme=$3
which_tf=$4
zip=$(ls "$dist"/terraform-provider-quorvane_*_windows_amd64.zip 2>/dev/null | head -n 1)
[[ -n "$zip" ]] || { echo "no windows_amd64 release in $dist (run scripts/release): skipped"; exit 77; }
command -v wine >/dev/null || { echo "wine is not installed here: skipped"; exit 77; }
unpack="${QV_SHARED_DIR:-$here/../../../shared}/tools/unpack"
case "$which_tf" in
  0.13) tool=terraform-0.13.7.exe ;;
  0.12) tool=terraform-0.12.31.exe ;;
  *) echo "usage: install_test.sh DIST_DIR STANDIN README.md 0.13|0.12" >&2; exit 2 ;;
esac
[[ -x "$unpack" ]] || { echo "$tool not available ($unpack): skipped"; exit 77; }
tf_exe=$("$unpack" "$tool")
version=${zip##*/terraform-provider-quorvane_}
version=${version%_windows_amd64.zip}
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
standin_pid=""
cleanup() {
  [[ -n "$standin_pid" ]] && kill "$standin_pid" 2>/dev/null && wait "$standin_pid" 2>/dev/null
  WINEPREFIX="$work/wine" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A prefix of this test's own: what the steps put into %APPDATA% is all there is.
export WINEPREFIX="$work/wine" WINEDEBUG=-all
"$here/wine-prefix.sh" "$WINEPREFIX" >"$work/prefix.out" 2>&1 || fail "wine prefix: $(cat "$work/prefix.out")"
appdata_win=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
appdata=$(winepath -u "$appdata_win" 2>/dev/null)
[[ -d "$appdata" ]] || fail "no %APPDATA% folder in the wine prefix ($appdata_win)"

# One executable of its own, beside LICENSE, needing only the DLLs every Windows has.
(cd "$work" && unzip -q "$zip") || fail "cannot unpack $zip"
exe=$work/terraform-provider-quorvane_v${version}.exe
[[ -f "$exe" ]] || fail "$zip does not hold terraform-provider-quorvane_v${version}.exe"
[[ -f "$work/LICENSE" ]] || fail "$zip holds no LICENSE"
"$here/dll-check.sh" "$exe" || fail "$exe needs DLLs beyond Windows' own"
got=$("$here/wine-run" "$exe" --version | tr -d '\r')
[[ "$got" == "terraform-provider-quorvane $version" ]] || fail "--version: $got"
(cd "$dist" && sha256sum --quiet -c --ignore-missing "terraform-provider-quorvane_${version}_SHA256SUMS") ||
  fail "checksums do not match"
grep -q "_windows_amd64.zip" "$dist/terraform-provider-quorvane_${version}_SHA256SUMS" ||
  fail "the checksums do not cover the windows_amd64 zip"

# The README's Windows steps.
"$here/../terraform/readme_snippets.sh" "$readme" "$work/snippets"
unset TF_CLI_CONFIG_FILE TF_LOG TF_CLI_ARGS TF_PLUGIN_CACHE_DIR TF_DATA_DIR
if [[ "$which_tf" == 0.13 ]]; then
  rc=$(grep -l '%APPDATA%\\terraform.rc' "$work"/snippets/cli-*.tfrc | head -n 1 || true)
  [[ -n "$rc" ]] || fail "no CLI configuration snippet in $readme for %APPDATA%\\terraform.rc"
  mirror_win=$(winepath -w "$dist/mirror" 2>/dev/null | tr '\\' '/')
  sed "s|\"C:/abs/path/to/dist/mirror\"|\"$mirror_win\"|" "$rc" >"$appdata/terraform.rc"
  grep -qF "\"$mirror_win\"" "$appdata/terraform.rc" ||
    fail "the README's %APPDATA%\\terraform.rc snippet names no C:/abs/path/to/dist/mirror"
else
  steps=$(grep -l '%APPDATA%\\terraform.d\\plugins\\windows_amd64' "$work"/snippets/bat-*.bat | head -n 1 || true)
  [[ -n "$steps" ]] || fail "no Command Prompt snippet in $readme copies into %APPDATA%\\terraform.d\\plugins"
  sed "s/_v0\.1\.0/_v$version/g; s/\$/\r/" "$steps" >"$work/install.bat"
  (cd "$dist/.." && wine cmd /c "$(winepath -w "$work/install.bat")") >"$work/steps.out" 2>&1 ||
    fail "the README's install steps: $(cat "$work/steps.out")"
  [[ -f "$appdata/terraform.d/plugins/windows_amd64/terraform-provider-quorvane_v$version.exe" ]] ||
    fail "the README's steps leave no executable in %APPDATA%\\terraform.d\\plugins\\windows_amd64: $(cat "$work/steps.out")"
fi

token="release-token-$RANDOM$RANDOM"
QUORVANE_STANDIN_TOKEN="$token" "$standin" --listen 127.0.0.1:0 >"$work/standin.out" 2>&1 &
standin_pid=$!
for _ in $(seq 1 100); do [[ -s "$work/standin.out" ]] && break; sleep 0.1; done
api_url=$(head -n 1 "$work/standin.out")
[[ "$api_url" == http* ]] || fail "the stand-in did not start: $(cat "$work/standin.out")"
export QUORVANE_API_URL="$api_url" QUORVANE_API_TOKEN="$token"
export CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1

# The README's configuration as a user copies it, and a contact group to import.
config=$(ls -v "$work"/snippets/config-*.tf 2>/dev/null | head -n 1)
[[ -n "$config" ]] || fail "no configuration snippet in $readme"
mkdir -p "$work/cfg"
cp "$config" "$work/cfg/main.tf"
cat >"$work/cfg/import.tf" <<HCL
resource "quorvane_contact_group" "ops" {
  name = "windows release smoke test"
}
HCL
run() {
  local what=$1
  shift
  (cd "$work/cfg" && "$here/wine-run" "$tf_exe" "$@") >"$work/$what.out" 2>&1
}
run init init -input=false -no-color || fail "init: $(cat "$work/init.out")"
# (0.12 has nowhere else to find it: the registry is out of reach.)
if [[ "$which_tf" == 0.13 ]]; then
  ls "$work/cfg/.terraform/plugins/registry.terraform.io/quorvane/quorvane/$version/windows_amd64/" \
    >/dev/null 2>&1 || fail "init did not install the windows_amd64 provider: $(cat "$work/init.out")"
fi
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
echo "windows_amd64 release $version installed as the README says and driven with $(
  "$here/wine-run" "$tf_exe" version | head -n 1 | tr -d '\r')"
