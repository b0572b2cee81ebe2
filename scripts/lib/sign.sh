# Sourced by scripts/release: the detached signature of a release's checksum
# file, the form the public registry wants beside _SHA256SUMS.

# sign_sums SUMS_FILE: writes SUMS_FILE.sig, a binary detached GPG signature by
# the key that QV_SIGNING_KEY names (a key id, fingerprint or user id of a
# secret key in the caller's keyring; GNUPGHOME is honoured as usual). Without
# QV_SIGNING_KEY it writes none, removes any earlier one, says so and returns 0.
# A named key that is missing or cannot sign is an error (non-zero): a release
# meant to be signed is never left unsigned without a word.
sign_sums() {
  local sums=$1
  local sig="$sums.sig"
  rm -f "$sig"
  if [ -z "${QV_SIGNING_KEY:-}" ]; then
    echo "no signature: QV_SIGNING_KEY names no key, so ${sums##*/} is not signed" >&2
    return 0
  fi
  if ! gpg --batch --list-secret-keys -- "$QV_SIGNING_KEY" >/dev/null 2>&1; then
    echo "QV_SIGNING_KEY=$QV_SIGNING_KEY: no such secret key in the keyring${GNUPGHOME:+ in $GNUPGHOME}" >&2
    return 1
  fi
  if ! gpg --batch --yes --quiet --local-user "$QV_SIGNING_KEY" --detach-sign \
    --output "$sig" -- "$sums"; then
    rm -f "$sig"
    echo "signing ${sums##*/} with $QV_SIGNING_KEY failed" >&2
    return 1
  fi
  echo "signed: ${sig##*/} (key $QV_SIGNING_KEY)"
}
