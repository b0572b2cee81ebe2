#!/usr/bin/env bash
# Mistakes and replies the provider cannot hold, through real Terraform. Each
# URL mistake fails the apply of a worksheet at once (within 2 s of a good
# apply's time, where trying again would take a minute), saying what to check:
# https:// to the plain stand-in, http:// to it behind TLS (socat), an ftp://
# URL, a redirect. A reply whose text holds bytes that are no UTF-8 is read with
# U+FFFD (the plan works, the log names the object and the member), and a reply
# body over 64 MiB fails the plan at once, naming the request.
# Usage: mistakes.sh VERSION PROVIDER STANDIN
set -euo pipefail
. "$(dirname "$0")/lib.sh"
[ -z "${TF_ACC:-}" ] || {
  echo "the faults are the stand-in's: skipped under TF_ACC"
  exit 77
}
tf_setup "$1" "$2" "$3"
command -v socat >/dev/null || {
  echo "socat not installed: skipped"
  exit 77
}

printf 'resource "quorvane_worksheet" "this" {\n  title = "aMARKb"\n}\n' >"$TF_WORK/main.tf"
tf_config "$TF_WORK/main.tf"
url=$QUORVANE_API_URL
[[ "$url" =~ ^http://127\.0\.0\.1:([0-9]+)(/.*)$ ]] || tf_fail "unexpected stand-in URL $url"
port=${BASH_REMATCH[1]} path=${BASH_REMATCH[2]}

# TLS in front of the stand-in.
(
  cd "$TF_WORK"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout tls.key -out tls.pem -days 2 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1
) >/dev/null 2>&1 || tf_fail "openssl could not make a certificate"
tls_port="" socat_pid=""
for _ in $(seq 1 20); do
  candidate=$((20000 + RANDOM % 40000))
  # A session of its own: socat signals its whole process group when it ends.
  setsid socat "OPENSSL-LISTEN:$candidate,bind=127.0.0.1,reuseaddr,fork,cert=$TF_WORK/tls.pem,key=$TF_WORK/tls.key,verify=0" \
    "TCP:127.0.0.1:$port" 2>>"$TF_WORK/socat.err" &
  socat_pid=$!
  for _ in $(seq 1 20); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then tls_port=$candidate; break; fi
    kill -0 "$socat_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -z "$tls_port" ] || break
  kill "$socat_pid" 2>/dev/null || true
done
[ -n "$tls_port" ] || tf_fail "socat did not listen: $(cat "$TF_WORK/socat.err")"
trap 'kill "$socat_pid" 2>/dev/null || true; tf_cleanup' EXIT

# One command of Terraform, timed: its exit code in $rc, seconds in $took.
timed() {
  local start
  start=$(tf_now)
  rc=0
  tf "$@" -input=false -no-color >"$TF_WORK/last.out" 2>&1 || rc=$?
  took=$(tf_since "$start")
}
says() { # TEXT...: the output holds one of them
  local text
  for text in "$@"; do
    tr -s ' \n' ' ' <"$TF_WORK/last.out" | grep -qF -- "$text" && return
  done
  cat "$TF_WORK/last.out"
  tf_fail "the output does not say: $*"
}

echo "== a good apply and destroy, for the time Terraform takes itself"
timed apply -auto-approve
[ $rc = 0 ] || { cat "$TF_WORK/last.out"; tf_fail "the good apply failed"; }
good=$took
tf_run destroy -auto-approve -input=false -no-color
echo "a good apply took ${good}s"

mistake() { # WHAT URL TEXT...
  echo "== $1"
  QUORVANE_API_URL=$2 timed apply -auto-approve
  [ $rc != 0 ] || { cat "$TF_WORK/last.out"; tf_fail "the apply succeeded"; }
  says "${@:3}"
  echo "failed in ${took}s"
  tf_less "$took" "$good" 2 || tf_fail "$1: ${took}s, not within 2 s of ${good}s"
}
mistake "https:// to a plain HTTP service" "https://127.0.0.1:$port$path" \
  "the service at 127.0.0.1:$port does not speak TLS: check the API URL"
mistake "http:// to a TLS service" "http://127.0.0.1:$tls_port$path" \
  "the service at 127.0.0.1:$tls_port speaks TLS: the API URL must begin with https://"
# Current Terraform validates the setting's default from the environment too.
mistake "a URL of another scheme" "ftp://127.0.0.1:$port$path" \
  "unsupported protocol scheme \"ftp\": the Quorvane API URL must begin with https:// or http://" \
  "Invalid api_url specified: scheme unsupported (only support http and https)"
tf_control POST faults '{"faults": [{"prefix": "/worksheet", "status": 302, "always": true,
  "headers": {"Location": "https://api.elsewhere.example/v2/worksheet"}}]}' >/dev/null
mistake "a redirect" "$url" \
  "API response code 302: a redirect to \"https://api.elsewhere.example/v2/worksheet\", which this client does not follow"
tf_control DELETE faults >/dev/null
[ "$(tf_control GET objects)" = "[]" ] || tf_fail "a mistake made an object: $(tf_control GET objects)"

echo "== a reply holding bytes that are no UTF-8: read as U+FFFD, named in the log"
tf_run apply -auto-approve -input=false -no-color
cid=$(tf_state_cids)
tf_control POST faults '{"faults": [{"prefix": "/worksheet", "method": "GET", "always": true,
  "after_serving": {"replace": "MARK", "with_hex": "fffe"}}]}' >/dev/null
: >"$TF_WORK/trace.log"
timed plan -detailed-exitcode
[ $rc = 2 ] || { cat "$TF_WORK/last.out"; tf_fail "the plan exited $rc (2: the title differs)"; }
says "\"a�b\" -> \"aMARKb\""
grep -qF "[WARN] GET $cid: the reply holds text that is not UTF-8 in \"title\"" "$TF_WORK/trace.log" ||
  tf_fail "no warning names $cid and its title: $(grep -a 'not UTF-8' "$TF_WORK/trace.log" | head -n 3)"
tf_control DELETE faults >/dev/null

echo "== a reply body over 64 MiB: the plan fails at once, naming the request"
tf_control POST faults '{"faults": [{"prefix": "/worksheet", "method": "GET",
  "after_serving": {"pad": 268435456}}]}' >/dev/null
timed plan
[ $rc != 0 ] || { cat "$TF_WORK/last.out"; tf_fail "the plan succeeded"; }
says "GET \"$url$cid\": the reply's body is larger than the 64 MiB this client reads"
echo "failed in ${took}s"
tf_less "$took" "$good" 2 || tf_fail "the large reply: ${took}s, not within 2 s of ${good}s"
tf_control DELETE faults >/dev/null
tf_run destroy -auto-approve -input=false -no-color
tf_nothing_left "$cid"
echo PASS
