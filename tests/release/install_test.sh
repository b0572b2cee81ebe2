#!/usr/bin/env bash
# Installs the release from dist/ as the README says and drives the README's
# configuration, with a contact group added, against the stand-in: apply,
# plan (no changes), state rm and import of the group, plan (no changes),
# destroy. linux_amd64: current Terraform from the filesystem mirror (the
# README's CLI configuration), Terraform 0.12 from ~/.terraform.d/plugins, filled
# by the README's commands. linux_arm64: the
# release's arm64 executable under qemu's user-mode emulator, run by Terraform
# through a small script under the plugin's name (or directly where binfmt
# runs arm64 executables). Exit 77 (skipped) when the release, the platform's
# executable, qemu or the Terraform in question is absent.
# Usage: install_test.sh DIST_DIR STANDIN_BINARY current|0.12 [linux_amd64|linux_arm64]
set -euo pipefail
dist=$(cd "$1" 2>/dev/null && pwd) || { echo "no release in $1 (run scripts/release): skipped"; exit 77; }
standin=$2
which_tf=$3
platform=${4:-linux_amd64}
here=$(cd "$(dirname "$0")" && pwd)
exe=$(ls "$dist/plugins/$platform"/terraform-provider-quorvane_v* 2>/dev/null | head -n 1)
[[ -n "$exe" ]] || { echo "no $platform release in $dist (run scripts/release): skipped"; exit 77; }
version=${exe##*_v}
name="terraform-provider-quorvane_${version}"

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

work=$(mktemp -d)
standin_pid=""
cleanup() {
  [[ -n "$standin_pid" ]] && kill "$standin_pid" 2>/dev/null && { wait "$standin_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

# How this machine runs the platform's executable: directly, or through qemu.
run_exe=$exe
if [[ "$platform" == linux_arm64 && "$(uname -m)" != aarch64 ]]; then
  if ! grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-aarch64; then
    qemu=$(command -v qemu-aarch64-static || true)
    [[ -n "$qemu" ]] || { echo "qemu-aarch64-static not installed: skipped"; exit 77; }
    run_exe="$work/run-arm64"
    printf '#!/bin/sh\nexec %s %s "$@"\n' "$qemu" "$exe" >"$run_exe"
    chmod +x "$run_exe"
  fi
fi

# The release is one self-contained executable, the same as in its archive,
# which holds LICENSE beside it.
if readelf -l "$exe" | grep -q 'program interpreter'; then fail "$exe is dynamically linked"; fi
"$run_exe" --version | grep -qx "terraform-provider-quorvane $version" ||
  fail "--version: $("$run_exe" --version)"
(cd "$dist" && sha256sum --quiet -c "${name}_SHA256SUMS") || fail "checksums do not match"
grep -q " ${name}_${platform}.zip\$" "$dist/${name}_SHA256SUMS" || fail "no checksum of the $platform archive"
archive="$dist/mirror/registry.terraform.io/quorvane/quorvane/${name}_${platform}.zip"
unzip -p "$archive" "${exe##*/}" | cmp -s - "$exe" ||
  fail "the mirror's $platform archive does not hold $exe"
[ "$(unzip -Z1 "$archive" | sort | tr '\n' ' ')" = "LICENSE ${exe##*/} " ] ||
  fail "the $platform archive holds $(unzip -Z1 "$archive" | tr '\n' ' '), not ${exe##*/} and LICENSE"
unzip -p "$archive" LICENSE | cmp -s - "$here/../../LICENSE" || fail "the $platform archive's LICENSE differs"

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
cat >"$work/cfg/import.tf" <<HCL
resource "quorvane_contact_group" "ops" {
  name = "release smoke test"
}

output "id" {
  value = quorvane_contact_group.ops.id
}
HCL

# The host platform's folder holds the executable Terraform starts.
host_platform=linux_amd64
plugin="terraform-provider-quorvane_v${version}"
if [[ "$which_tf" == current ]]; then
  if [[ "$platform" == linux_amd64 ]]; then
    mirror_snippet=$(grep -l 'filesystem_mirror' "$work"/snippets/cli-*.tfrc | head -n 1 || true)
    [[ -n "$mirror_snippet" ]] || fail "no filesystem_mirror snippet in README.md"
    sed -E "s|\"/abs/path/to/dist/mirror\"|\"$dist/mirror\"|" "$mirror_snippet" >"$work/cli.tfrc"
    grep -q "\"$dist/mirror\"" "$work/cli.tfrc" ||
      fail "the README's mirror snippet names no /abs/path/to/dist/mirror"
    init_args=()
  else
    : >"$work/cli.tfrc"
    dir="$work/plugins/registry.terraform.io/quorvane/quorvane/$version/$host_platform"
    mkdir -p "$dir"
    cp "$run_exe" "$dir/$plugin"
    init_args=(-plugin-dir="$work/plugins")
  fi
  export TF_CLI_CONFIG_FILE="$work/cli.tfrc"
  "$tf" -chdir="$work/cfg" init -input=false -no-color "${init_args[@]}" >"$work/init.out" 2>&1 ||
    fail "init: $(cat "$work/init.out")"
  run() { "$tf" -chdir="$work/cfg" "$@"; }
else
  : >"$work/empty.tfrc"
  export TF_CLI_CONFIG_FILE="$work/empty.tfrc"
  init_args=()
  if [[ "$run_exe" == "$exe" && "$platform" == "$host_platform" ]]; then
    # The README's commands, run as written from the folder that holds dist/
    # (HOME is the test's), the version the release's own.
    steps=$(grep -l '\.terraform\.d/plugins/linux_amd64' "$work"/snippets/sh-*.sh | head -n 1 || true)
    [[ -n "$steps" ]] || fail "no shell snippet in README.md installs into ~/.terraform.d/plugins/linux_amd64"
    (cd "$dist/.." && sed "s/_v0\.1\.0/_v$version/g" "$steps" | bash -euo pipefail) >"$work/steps.out" 2>&1 ||
      fail "the README's install steps: $(cat "$work/steps.out")"
    [[ -x "$HOME/.terraform.d/plugins/linux_amd64/$plugin" ]] ||
      fail "the README's install steps leave no $plugin in ~/.terraform.d/plugins/linux_amd64"
  else
    init_args=(-plugin-dir="$work/plugins012")
    mkdir -p "$work/plugins012"
    cp "$run_exe" "$work/plugins012/$plugin"
  fi
  (cd "$work/cfg" && "$tf" init -input=false -no-color "${init_args[@]}") \
    >"$work/init.out" 2>&1 || fail "init from the plugin folder: $(cat "$work/init.out")"
  run() { (cd "$work/cfg" && "$tf" "$@"); }
fi

plan_no_changes() {
  set +e
  run plan -no-color -input=false -detailed-exitcode >"$work/plan.out" 2>&1
  local code=$?
  set -e
  [[ $code == 0 ]] || fail "plan $1 exits $code: $(cat "$work/plan.out")"
}
run apply -no-color -input=false -auto-approve >"$work/apply.out" 2>&1 || fail "apply: $(cat "$work/apply.out")"
plan_no_changes "after apply"
id=$(run output -json id | tr -d '"')
[[ "$id" == /contact_group/* ]] || fail "no id after apply: $id"
run state rm quorvane_contact_group.ops >"$work/rm.out" 2>&1 || fail "state rm: $(cat "$work/rm.out")"
run import -no-color -input=false quorvane_contact_group.ops "$id" >"$work/import.out" 2>&1 ||
  fail "import $id: $(cat "$work/import.out")"
plan_no_changes "after import"
run destroy -no-color -input=false -auto-approve >"$work/destroy.out" 2>&1 || fail "destroy: $(cat "$work/destroy.out")"
echo "release $version ($platform) installed and driven with $("$tf" version | head -n 1)"
