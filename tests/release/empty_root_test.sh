#!/usr/bin/env bash
# The Linux release executable needs no file of the host but a trusted CA: a
# real Terraform applies, plans (no changes) and destroys against the
# stand-in, over HTTPS, inside a root that holds only the two executables, the
# CA file, /tmp and /dev/null (a chroot in a private mount namespace; /proc
# too for Terraform 0.12, which needs it itself). A tag with non-ASCII
# capitals is kept in state as written, and the same tag written in lower case
# is no change, with no locale files about.
# Exit 77 (skipped) when the release, the Terraform, socat, or the right to
# make a mount namespace and chroot is absent.
# Usage: empty_root_test.sh DIST_DIR STANDIN_BINARY current|0.12
set -euo pipefail
dist=$(cd "$1" 2>/dev/null && pwd) || { echo "no release in $1 (run scripts/release): skipped"; exit 77; }
standin=$2
which_tf=$3
here=$(cd "$(dirname "$0")" && pwd)
exe=$(ls "$dist"/plugins/linux_amd64/terraform-provider-quorvane_v* 2>/dev/null | head -n 1)
[[ -n "$exe" ]] || { echo "no release in $dist (run scripts/release): skipped"; exit 77; }
version=${exe##*_v}
case "$which_tf" in
  current) tf=$(command -v terraform || true) ;;
  0.12)
    unpack="${QV_SHARED_DIR:-$here/../../../shared}/tools/unpack"
    tf=$([[ -x "$unpack" ]] && "$unpack" terraform-0.12.31 || true)
    ;;
esac
[[ -n "$tf" ]] || { echo "Terraform $which_tf not available: skipped"; exit 77; }
command -v socat >/dev/null || { echo "socat not installed: skipped"; exit 77; }
if ! unshare -m --propagation private chroot / true 2>/dev/null; then
  echo "mount namespaces or chroot not allowed here: skipped"
  exit 77
fi
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && { wait "$pid" 2>/dev/null || true; }; done
  rm -rf "$work"
}
trap cleanup EXIT

# A test CA and a certificate for 127.0.0.1, and TLS in front of the stand-in.
(
  cd "$work"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=qv-root-ca
  openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1
  printf 'subjectAltName=IP:127.0.0.1\n' >ext.cnf
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
    -days 2 -extfile ext.cnf
) >/dev/null 2>&1 || fail "openssl could not make the test certificates"

token="root-token-$RANDOM$RANDOM"
QUORVANE_STANDIN_TOKEN="$token" "$standin" --listen 127.0.0.1:0 >"$work/standin.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [[ -s "$work/standin.out" ]] && break; sleep 0.1; done
api_url=$(head -n 1 "$work/standin.out")
[[ "$api_url" =~ ^http://127\.0\.0\.1:([0-9]+)(/.*)$ ]] || fail "the stand-in did not start: $api_url"
standin_port=${BASH_REMATCH[1]}
api_path=${BASH_REMATCH[2]}
tls_port=""
for _ in $(seq 1 20); do
  port=$((20000 + RANDOM % 40000))
  # A session of its own: socat signals its whole process group when it ends.
  setsid socat "OPENSSL-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork,cert=$work/server.pem,key=$work/server.key,verify=0" \
    "TCP:127.0.0.1:$standin_port" 2>>"$work/socat.err" &
  pid=$!
  for _ in $(seq 1 20); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then tls_port=$port; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if [[ -n "$tls_port" ]]; then pids+=("$pid"); break; fi
  kill "$pid" 2>/dev/null || true
done
[[ -n "$tls_port" ]] || fail "socat did not listen: $(cat "$work/socat.err")"

# The root: the two executables, the CA file, /tmp and /dev/null; nothing else.
root="$work/root"
mkdir -p "$root/tmp/cfg" "$root/dev"
chmod 1777 "$root/tmp"
: >"$root/dev/null"
cp "$tf" "$root/terraform"
cp "$exe" "$root/"
cp "$work/ca.pem" "$root/ca.pem"
cat >"$root/tmp/cfg/main.tf" <<HCL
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
  name = "empty root"
}

resource "quorvane_metric" "latency" {
  name = "latency"
  type = "numeric"
  tags = ["Team:ÄRGER", "Unit:Ω"]
}
HCL
if [[ "$which_tf" == current ]]; then
  # A plugin folder in the root would be more than the root holds: Terraform
  # takes the provider from / through a development override.
  printf 'provider_installation {\n  dev_overrides {\n    "quorvane/quorvane" = "/"\n  }\n  direct {}\n}\n' \
    >"$root/tmp/cli.tfrc"
else
  : >"$root/tmp/cli.tfrc"
  # Terraform 0.12 itself reads /proc/self/exe at start; the provider does not.
  mkdir "$root/proc"
fi

# The host's tools that make the root, named in full: inside, PATH is / alone.
unshare=$(command -v unshare)
mount=$(command -v mount)
chroot=$(command -v chroot)
in_root() {
  env -i HOME=/tmp TMPDIR=/tmp PATH=/ CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1 \
    TF_CLI_CONFIG_FILE=/tmp/cli.tfrc SSL_CERT_FILE=/ca.pem \
    QUORVANE_API_URL="https://127.0.0.1:$tls_port$api_path" QUORVANE_API_TOKEN="$token" \
    "$unshare" -m --propagation private "$BASH" -c \
    '"$1" --bind /dev/null "$0/dev/null" && { [[ ! -d "$0/proc" ]] || "$1" -t proc proc "$0/proc"; } &&
      exec "$2" "$0" /terraform "${@:3}"' \
    "$root" "$mount" "$chroot" "$@"
}
step() {
  local what=$1
  shift
  set +e
  in_root "$@" >"$work/$what.out" 2>&1
  local code=$?
  set -e
  echo "$code"
}
# chroot starts Terraform in /: every command is given the configuration's folder.
if [[ "$which_tf" == current ]]; then
  tfc() { step "$1" -chdir=/tmp/cfg "${@:2}"; }
else
  # 0.12 takes the folder as the last argument of the commands used here.
  tfc() { step "$1" "${@:2}" /tmp/cfg; }
  [[ $(tfc init init -input=false -no-color -plugin-dir=/) == 0 ]] ||
    fail "init: $(cat "$work/init.out")"
fi

[[ $(tfc apply apply -input=false -no-color -auto-approve) == 0 ]] ||
  fail "apply: $(cat "$work/apply.out")"
code=$(tfc plan plan -input=false -no-color -detailed-exitcode)
[[ $code == 0 ]] || fail "plan after apply exits $code: $(cat "$work/plan.out")"
state=$(ls "$root"/tmp/cfg/terraform.tfstate "$root"/terraform.tfstate 2>/dev/null | head -n 1 || true)
grep -q '"Team:ÄRGER"' "$state" && grep -q '"Unit:Ω"' "$state" ||
  fail "the tags were not kept as written in state: $(grep -A4 '"tags"' "$state")"
# The service compares tags without regard to case: written in lower case,
# they are the same tags (the built-in case table, not a locale, says so).
sed -i 's/"Team:ÄRGER", "Unit:Ω"/"team:ärger", "unit:ω"/' "$root/tmp/cfg/main.tf"
code=$(tfc plan-lower plan -input=false -no-color -detailed-exitcode)
[[ $code == 0 ]] || fail "the tags in lower case plan a change ($code): $(cat "$work/plan-lower.out")"
[[ $(tfc destroy destroy -input=false -no-color -auto-approve) == 0 ]] ||
  fail "destroy: $(cat "$work/destroy.out")"
echo "release $version applied, planned and destroyed in an empty root with $(TF_CLI_CONFIG_FILE=/dev/null "$tf" version | head -n 1)"
