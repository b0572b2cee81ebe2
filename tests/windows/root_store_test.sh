#!/usr/bin/env bash
# The Windows provider trusts the roots of the Windows certificate store, as
# Go programs do: under wine, with Terraform for Windows, against the stand-in
# behind HTTPS whose certificate a CA of this run signed. While the CA is not
# in the store, the provider refuses the service; once root_store.exe has
# added it to the current user's ROOT store, apply, plan (no changes) and
# destroy go through. The CA leaves the store at the end.
# Usage: root_store_test.sh PROVIDER.exe STANDIN ROOT_STORE.exe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../terraform/lib.sh"
root_store=$3
if [ ! -f "$root_store" ]; then
  echo "no $root_store (scripts/build-windows makes it): skipped"
  exit 77
fi
tf_setup windows "$1" "$2"

forward_pid=""
in_store=""
cleanup() {
  [ -n "$in_store" ] && "$here/wine-run" "$root_store" remove "$TF_WORK/ca.pem" || true
  [ -n "$forward_pid" ] && kill "$forward_pid" 2>/dev/null || true
  tf_cleanup
}
trap cleanup EXIT

(
  cd "$TF_WORK"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=qv-wine-root-$$-$RANDOM" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 \
    2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\n' >ext.cnf
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
    -days 2 -extfile ext.cnf 2>/dev/null
) || tf_fail "openssl could not make the test certificates"

standin_port=${TF_STANDIN_URL#http://127.0.0.1:}
standin_port=${standin_port%%/*}
python3 "$here/tls_forward.py" "$TF_WORK/server.pem" "$TF_WORK/server.key" "$standin_port" \
  >"$TF_WORK/forward.out" 2>"$TF_WORK/forward.err" &
forward_pid=$!
for _ in $(seq 1 100); do
  [ -s "$TF_WORK/forward.out" ] && break
  sleep 0.1
done
port=$(head -n 1 "$TF_WORK/forward.out")
[ -n "$port" ] || tf_fail "the TLS forwarder did not start: $(cat "$TF_WORK/forward.err")"
export QUORVANE_API_URL="https://127.0.0.1:$port/v2"

cat >"$TF_WORK/main.tf" <<'HCL'
provider "quorvane" {}

resource "quorvane_contact_group" "ops" {
  name = "trusted through the Windows root store"
}
HCL
tf_config "$TF_WORK/main.tf"

echo "+ terraform apply (the CA not in the store)"
if tf apply -auto-approve -input=false -no-color >"$TF_WORK/refused.out" 2>&1; then
  tf_fail "apply went through with a CA that is not in the store"
fi
grep -q 'failed to verify certificate' "$TF_WORK/refused.out" ||
  tf_fail "apply failed, but not for the certificate: $(cat "$TF_WORK/refused.out")"

echo "+ root_store add ca.pem"
"$here/wine-run" "$root_store" add "$TF_WORK/ca.pem" || tf_fail "root_store add failed"
in_store=1
tf_apply
tf_no_changes "after apply"
created=$(tf_state_cids)
tf_run destroy -auto-approve -input=false -no-color
export QUORVANE_API_URL=$TF_STANDIN_URL  # checked from here, past the forwarder
# shellcheck disable=SC2086
tf_nothing_left $created
echo PASS
