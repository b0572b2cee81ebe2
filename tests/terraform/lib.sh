# Shared helpers of the Terraform suites: one Terraform (current, 0.12, or 0.12
# for Windows under wine with the Windows provider), one
# service (the stand-in on loopback, or with TF_ACC=1 the service named by
# QUORVANE_API_URL and QUORVANE_API_TOKEN), one working folder per test.
#
# Source it, then call: tf_setup VERSION PROVIDER STANDIN. It exits 77 (CTest's
# skip code) with a message when that Terraform is absent.

tf_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The Terraform binary for VERSION ("current": the one on PATH; "0.12": the
# shared 0.12.31; "windows": the shared 0.12.31 for Windows, when wine is
# here), or nothing.
tf_binary() {
  # The shared tools sit beside the repository unless QV_SHARED_DIR names them.
  local repo
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  local unpack="${QV_SHARED_DIR:-$repo/../shared}/tools/unpack"
  case "$1" in
    current) command -v terraform || true ;;
    0.12) [ -x "$unpack" ] && "$unpack" terraform-0.12.31 2>/dev/null || true ;;
    windows)
      command -v wine >/dev/null && [ -x "$unpack" ] &&
        "$unpack" terraform-0.12.31.exe 2>/dev/null || true
      ;;
  esac
}

# Terraform 0.12, for Linux or for Windows.
tf_is_012() { [ "$TF_VERSION" = 0.12 ] || [ "$TF_VERSION" = windows ]; }

tf_cleanup() {
  if [ -n "${TF_STANDIN_PID:-}" ]; then
    kill "$TF_STANDIN_PID" 2>/dev/null || true
    wait "$TF_STANDIN_PID" 2>/dev/null || true
  fi
  if [ -n "${TF_WORK:-}" ] && [ -z "${TF_KEEP:-}" ]; then rm -rf "$TF_WORK"; fi
}

# Starts the stand-in (its first output line is the base URL) unless TF_ACC
# names a service of its own.
tf_service() {
  local standin=$1
  if [ -n "${TF_ACC:-}" ]; then
    [ -n "${QUORVANE_API_URL:-}" ] || tf_fail "TF_ACC is set: QUORVANE_API_URL must name the service"
    [ -n "${QUORVANE_API_TOKEN:-}" ] || tf_fail "TF_ACC is set: QUORVANE_API_TOKEN must be set"
    TF_STANDIN_URL=""
    echo "service: $QUORVANE_API_URL (TF_ACC)"
    return
  fi
  local token="tf-suite-$$-$RANDOM"
  QUORVANE_STANDIN_TOKEN=$token "$standin" --listen 127.0.0.1:0 \
    >"$TF_WORK/standin.out" 2>"$TF_WORK/standin.err" &
  TF_STANDIN_PID=$!
  local i
  for i in $(seq 1 100); do
    [ -s "$TF_WORK/standin.out" ] && break
    sleep 0.1
  done
  TF_STANDIN_URL=$(head -n 1 "$TF_WORK/standin.out")
  [ -n "$TF_STANDIN_URL" ] || tf_fail "the stand-in did not start: $(cat "$TF_WORK/standin.err")"
  export QUORVANE_API_URL=$TF_STANDIN_URL QUORVANE_API_TOKEN=$token
}

tf_setup() {
  local version=$1 provider=$2 standin=$3
  TF=$(tf_binary "$version")
  if [ -z "$TF" ]; then
    echo "Terraform $version is not installed here: skipped"
    exit 77
  fi
  TF_VERSION=$version
  if [ ! -f "$provider" ]; then
    echo "no provider at $provider: skipped"
    exit 77
  fi
  provider=$(cd "$(dirname "$provider")" && pwd)/$(basename "$provider")
  TF_WORK=$(mktemp -d "${TMPDIR:-/tmp}/qv-terraform-XXXXXX")
  trap tf_cleanup EXIT
  mkdir -p "$TF_WORK/plugins" "$TF_WORK/cfg"
  TF_DIR=$TF_WORK/cfg
  local exe=""
  if [ "$version" = windows ]; then
    # Terraform for Windows and the Windows provider, both under wine.
    printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' \
      "$(cd "$(dirname "${BASH_SOURCE[0]}")/../windows" && pwd)/wine-run" "$TF" \
      >"$TF_WORK/terraform"
    chmod +x "$TF_WORK/terraform"
    TF=$TF_WORK/terraform
    exe=.exe
  fi
  if tf_is_012; then
    # 0.12 finds the provider by its versioned name in the folder given to init.
    ln -s "$provider" "$TF_WORK/plugins/terraform-provider-quorvane_v0.0.1$exe"
    : >"$TF_WORK/cli.tfrc"
  else
    ln -s "$provider" "$TF_WORK/plugins/terraform-provider-quorvane"
    cat >"$TF_WORK/cli.tfrc" <<EOF
provider_installation {
  dev_overrides {
    "quorvane/quorvane" = "$TF_WORK/plugins"
  }
  direct {}
}
EOF
  fi
  export TF_CLI_CONFIG_FILE=$TF_WORK/cli.tfrc CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1
  export HOME=${HOME:-$TF_WORK}
  unset TF_LOG TF_CLI_ARGS TF_DATA_DIR TF_PLUGIN_CACHE_DIR TF_WORKSPACE
  echo "$("$TF" version | head -n 1) in $TF_WORK"
  tf_service "$standin"
}

# The provider requirement, so current Terraform finds the provider under its
# source (0.12 ignores the source).
tf_requirement() {
  cat <<'EOF'
terraform {
  required_providers {
    quorvane = {
      source = "quorvane/quorvane"
    }
  }
}
EOF
}

# Puts the configuration files in place (cp's arguments; the provider
# requirement beside them unless one of them declares it) and initialises.
tf_config() {
  rm -rf "$TF_DIR"
  mkdir -p "$TF_DIR"
  cp "$@" "$TF_DIR/"
  grep -qs 'required_providers' "$TF_DIR"/*.tf || tf_requirement >"$TF_DIR/versions.tf"
  tf_init
}

# Initialises the configuration folder where Terraform needs it: always with
# 0.12 (the plugin folder); current Terraform only installs modules (get: init
# would ask the registry about the provider).
tf_init() {
  if tf_is_012; then
    tf_run init -input=false -no-color -plugin-dir="$TF_WORK/plugins"
  elif grep -qs '^module ' "$TF_DIR"/*.tf; then
    tf_run get -no-color
  fi
}

# One Terraform command in the configuration folder, its arguments as given
# (flags before the positional ones: Terraform stops reading flags at the first
# of those); its output is kept in $TF_WORK/last.out and shown when it fails.
tf() {
  (cd "$TF_DIR" && "$TF" "$@")
}
tf_run() {
  echo "+ terraform $*"
  rm -f "$TF_WORK/resources.json" # the state may change
  local rc=0
  tf "$@" >"$TF_WORK/last.out" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then
    cat "$TF_WORK/last.out"
    tf_fail "terraform $1 exited $rc"
  fi
}
tf_apply() { tf_run apply -auto-approve -input=false -no-color "$@"; }

# plan -detailed-exitcode must find nothing to do.
tf_no_changes() {
  echo "+ terraform plan -detailed-exitcode ($*)"
  local rc=0
  tf plan -detailed-exitcode -input=false -no-color >"$TF_WORK/plan.out" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then
    cat "$TF_WORK/plan.out"
    tf_fail "plan $* exited $rc (0: no changes)"
  fi
}

# The managed resources of the state (in every module), as terraform show -json
# has them; kept until the next command, since show starts the provider too.
tf_resources() {
  if [ ! -s "$TF_WORK/resources.json" ]; then
    tf show -json |
      jq -c '[.values.root_module // {} | .. | objects | .resources? // empty | .[]
              | select(.mode == "managed")]' >"$TF_WORK/resources.json"
  fi
  cat "$TF_WORK/resources.json"
}

# The service objects the state names by CID, one a line.
tf_state_cids() {
  tf_resources | jq -r '.[].values.id // empty' | grep -E '^/[a-z_]+/[0-9]+$' || true
}

# GET on the service; prints the HTTP status.
tf_get_status() {
  curl -s -o /dev/null -w '%{http_code}' -H "X-Quorvane-Auth-Token: $QUORVANE_API_TOKEN" \
    -H "Accept: application/json" "${QUORVANE_API_URL%/}$1"
}

# After a destroy: every object the state named is gone, and at the stand-in
# nothing but the seed is left.
tf_nothing_left() {
  local cid status
  for cid in "$@"; do
    status=$(tf_get_status "$cid")
    [ "$status" = 404 ] || tf_fail "$cid answers $status after destroy"
  done
  if [ -n "$TF_STANDIN_URL" ]; then
    local left
    left=$(curl -s -H "X-Quorvane-Auth-Token: $QUORVANE_API_TOKEN" \
      "${TF_STANDIN_URL%/v2}/__control/objects")
    [ "$left" = "[]" ] || tf_fail "objects left at the stand-in after destroy: $left"
  fi
}
