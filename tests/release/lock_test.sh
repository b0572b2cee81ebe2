#!/usr/bin/env bash
# `terraform providers lock` for every platform of the release, from its
# filesystem mirror alone: the lock file then holds one package hash a
# platform. Skipped (77) without a release or a current Terraform.
# Usage: lock_test.sh DIST_DIR
set -euo pipefail
dist=$(cd "$1" 2>/dev/null && pwd) || { echo "no release in $1 (run scripts/release): skipped"; exit 77; }
tf=$(command -v terraform || true)
[[ -n "$tf" ]] || { echo "terraform not on PATH: skipped"; exit 77; }
mirror="$dist/mirror/registry.terraform.io/quorvane/quorvane"
zips=("$mirror"/terraform-provider-quorvane_*.zip)
[[ -f "${zips[0]}" ]] || { echo "no release in $dist (run scripts/release): skipped"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

platforms=()
version=""
for zip in "${zips[@]}"; do
  base=$(basename "$zip" .zip)  # terraform-provider-quorvane_VERSION_OS_ARCH
  rest=${base#terraform-provider-quorvane_}
  version=${rest%%_*}
  platforms+=("${rest#*_}")
done
for want in linux_amd64 linux_arm64 windows_amd64; do
  [[ " ${platforms[*]} " == *" $want "* ]] || fail "the mirror has no $want archive"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1 HOME="$work"
: >"$work/cli.tfrc"
export TF_CLI_CONFIG_FILE="$work/cli.tfrc"
cat >"$work/main.tf" <<HCL
terraform {
  required_providers {
    quorvane = {
      source  = "quorvane/quorvane"
      version = "$version"
    }
  }
}
HCL
args=(-fs-mirror="$dist/mirror")
for p in "${platforms[@]}"; do args+=(-platform="$p"); done
"$tf" -chdir="$work" providers lock -no-color "${args[@]}" >"$work/lock.out" 2>&1 ||
  fail "providers lock ${platforms[*]}: $(cat "$work/lock.out")"
hashes=$(grep -c '"h1:' "$work/.terraform.lock.hcl" || true)
[[ "$hashes" == "${#platforms[@]}" ]] ||
  fail "the lock file holds $hashes package hashes for ${#platforms[@]} platforms: $(cat "$work/.terraform.lock.hcl")"
echo "locked $version for ${platforms[*]} from the mirror"
