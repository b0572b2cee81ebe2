#!/usr/bin/env bash
# The release signature (scripts/lib/sign.sh, called by scripts/release): with
# a throwaway key in a temporary GNUPGHOME, the checksum file gets a binary
# detached signature that gpg verifies and that fails on a changed file;
# without QV_SIGNING_KEY no signature is written (an earlier one is removed)
# and the script says so; a key that is not in the keyring is an error and
# leaves no signature. Skipped (77) without gpg.
# Usage: sign_test.sh SIGN_SH
set -euo pipefail
sign_sh=$1
command -v gpg >/dev/null 2>&1 || { echo "gpg is not installed: skipped"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
export GNUPGHOME="$work/gnupg"
cleanup() {
  gpgconf --kill gpg-agent >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-generate-key \
  "release test <release-test@example.invalid>" ed25519 sign 1d 2>"$work/keygen.err" ||
  fail "making the throwaway key: $(cat "$work/keygen.err")"
fpr=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
[ -n "$fpr" ] || fail "the throwaway key has no fingerprint"

# shellcheck source=/dev/null
. "$sign_sh"
sums="$work/terraform-provider-quorvane_9.9.9_SHA256SUMS"
printf '%s  terraform-provider-quorvane_9.9.9_linux_amd64.zip\n' "$(printf 'zip' | sha256sum | cut -d' ' -f1)" >"$sums"

# Each case: QV_SIGNING_KEY (or "-" for unset), the status wanted, whether a
# signature must exist, and a text the messages must hold.
while IFS='|' read -r key want_rc want_sig want_text; do
  echo "stale" >"$sums.sig"
  if [ "$key" = - ]; then unset QV_SIGNING_KEY; else export QV_SIGNING_KEY=$key; fi
  rc=0
  sign_sums "$sums" >"$work/out" 2>&1 || rc=$?
  out=$(cat "$work/out")
  [ "$rc" = "$want_rc" ] || fail "QV_SIGNING_KEY=$key: status $rc, not $want_rc: $out"
  [[ "$out" == *"$want_text"* ]] || fail "QV_SIGNING_KEY=$key: no '$want_text' in: $out"
  if [ "$want_sig" = yes ]; then
    gpg --batch --status-fd 1 --verify "$sums.sig" "$sums" 2>/dev/null | grep -q "VALIDSIG $fpr" ||
      fail "QV_SIGNING_KEY=$key: the signature does not verify with the throwaway key"
    # Binary (not armoured), as the registry wants it.
    ! grep -qa 'BEGIN PGP' "$sums.sig" || fail "the signature is ASCII-armoured"
    cp "$sums" "$work/changed"
    echo "extra line" >>"$work/changed"
    ! gpg --batch --verify "$sums.sig" "$work/changed" 2>/dev/null ||
      fail "the signature also verifies a changed file"
  else
    [ ! -e "$sums.sig" ] || fail "QV_SIGNING_KEY=$key: a signature was left: $(head -c 80 "$sums.sig")"
  fi
  echo "ok: QV_SIGNING_KEY=$key"
done <<CASES
-|0|no|no signature
$fpr|0|yes|signed: ${sums##*/}.sig
release-test@example.invalid|0|yes|signed:
0000000000000000000000000000000000000000|1|no|no such secret key
CASES
echo PASS
