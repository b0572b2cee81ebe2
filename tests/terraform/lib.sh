# Shared helpers of the Terraform suites: one Terraform (current, 0.12, or 0.12
# for Windows under wine with the Windows provider), one
# service (the stand-in on loopback, or with TF_ACC=1 the service named by
# QUORVANE_API_URL and QUORVANE_API_TOKEN), one working folder per test.
#
# Source it, then call: tf_setup VERSION PROVIDER STANDIN. It exits 77 (CTest's
# skip code) with a message when that Terraform is absent.
#
# Every apply is followed by a refresh that must find nothing changed. Every
# command logs at TRACE (a failure shows the log's last plugin lines). With
# current Terraform, tf_tolerated, called at the end of a suite, fails on any
# problem Terraform tolerated of the provider (the "tolerating it" warnings of
# its log) that tolerated.txt beside this file does not list, besides a default
# planned for an unset optional attribute.

tf_fail() {
  echo "FAIL: $*" >&2
  tf_plugin_log >&2
  exit 1
}

# What Terraform's log says of the plugins it started (their own error output
# among it), the last of it: the only trace of a provider that ended before
# Terraform could reach it.
tf_plugin_log() {
  [ -s "${TF_WORK:-}/trace.log" ] || return 0
  echo "the last plugin lines of Terraform's log:"
  grep -aE '\[[A-Z]+\] +plugin' "$TF_WORK/trace.log" | tail -n 25 || true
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
# of those); its output is kept in $TF_WORK/last.out and shown when it fails,
# its TRACE log appended to $TF_WORK/trace.log.
tf() {
  (cd "$TF_DIR" && TF_LOG=TRACE TF_LOG_PATH="$TF_WORK/trace.log" "$TF" "$@")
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
tf_apply() {
  tf_run apply -auto-approve -input=false -no-color "$@"
  tf_refresh_clean "after apply"
}

# Whether the saved refresh-only plan's refreshed state differs from its
# previous-run state (their managed resources, which Terraform compares) only in
# what Terraform derives itself and no provider answer decides: the dependencies
# it records for an object imported without them, and the order of the
# sensitive paths, which Terraform 1.11 gathers from the schema's marks in Go's
# random map order whenever an object has two or more.
tf_refresh_only_terraform_own() {
  local prev refreshed managed='[.resources[] | select(.mode == "managed")]'
  prev=$(unzip -p "$TF_WORK/refresh.plan" tfstate-prev | jq -S "$managed") || return 1
  refreshed=$(unzip -p "$TF_WORK/refresh.plan" tfstate | jq -S "$managed") || return 1
  [ "$prev" != "$refreshed" ] || return 1
  jq -n -e --argjson prev "$prev" --argjson refreshed "$refreshed" '
    # Instances recorded without dependencies: the refreshed state may add them.
    [$prev | paths(type == "object" and has("schema_version") and
                   ((.dependencies // []) | length) == 0)] as $undepended
    | def own: reduce $undepended[] as $p (.; delpaths([$p + ["dependencies"]]))
        | (.. | objects | select(has("sensitive_attributes")) | .sensitive_attributes) |= sort;
      ($prev | own) == ($refreshed | own)' >/dev/null
}

# terraform show -json [STATE]; what it printed is shown when it fails.
tf_show_json() {
  local rc=0
  tf show -json "$@" >"$TF_WORK/show.json" 2>"$TF_WORK/show.err" || rc=$?
  if [ $rc -ne 0 ]; then
    cat "$TF_WORK/show.json" "$TF_WORK/show.err" >&2
    echo "terraform show -json $* exited $rc" >&2
    return 1
  fi
  cat "$TF_WORK/show.json"
}

# A refresh right away must find the objects as the state has them: the
# refresh-only plan exits 0. 0.12 has no refresh-only plan: its refresh writes
# to a copy, compared with the state.
tf_refresh_clean() {
  echo "+ terraform plan -refresh-only -detailed-exitcode ($*)"
  local rc=0
  if ! tf_is_012; then
    rm -f "$TF_WORK/refresh.plan"
    tf plan -refresh-only -detailed-exitcode -input=false -no-color -out="$TF_WORK/refresh.plan" \
      >"$TF_WORK/refresh.out" 2>&1 || rc=$?
    if [ $rc -eq 2 ] && tf_refresh_only_terraform_own; then
      echo "refresh-only plan $* exited 2: Terraform's own bookkeeping changed"
      rc=0
    fi
    if [ $rc -ne 0 ]; then
      cat "$TF_WORK/refresh.out"
      tf_fail "refresh-only plan $* exited $rc (0: nothing changed)"
    fi
    return
  fi
  rm -f "$TF_WORK/refreshed.tfstate"
  tf refresh -input=false -no-color -state-out="$TF_WORK/refreshed.tfstate" \
    >"$TF_WORK/refresh.out" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then
    cat "$TF_WORK/refresh.out"
    tf_fail "refresh $* exited $rc"
  fi
  # Objects by address with their values, read from the two state files (what
  # Terraform records beside them, such as dependencies first written after an
  # import, aside). Read directly: show would start every provider once more.
  local before after objects='[.resources[]? | . as $r | .instances[]
    | {address: (([$r.module // empty, if $r.mode == "data" then "data" else empty end,
                   $r.type, $r.name] | join("."))
                 + (if has("index_key") then "[\(.index_key | tojson)]" else "" end)),
       values: .attributes}] | sort_by(.address)'
  before=$(jq -S "$objects" "$TF_DIR/terraform.tfstate") ||
    tf_fail "the state before the refresh $* could not be read"
  after=$(jq -S "$objects" "$TF_WORK/refreshed.tfstate") ||
    tf_fail "the state the refresh $* wrote could not be read"
  if [ "$before" != "$after" ]; then
    diff <(echo "$before") <(echo "$after") || true
    tf_fail "refresh $* changed the state (< before, > after)"
  fi
}

# The problems Terraform tolerated of the provider, from the TRACE log, one a
# line: "TYPE ATTRIBUTE KIND<TAB>ADDRESS: PATH: MESSAGE". ATTRIBUTE is the path
# without indexes or set elements ("email.user"); KIND names the problem:
#   null-now-zero, null-now-value  planned null, applied "" / 0 / false / empty, or another value
#   value-now-null                 planned a value, applied null
#   changed                        planned one value, applied another
#   sensitive-changed              the same for a sensitive attribute (its values not shown)
#   set-element                    a set element of the plan or the result has no match
#   count                          a collection or block count changed
#   plan-not-config                planned neither the configured nor the prior value
#   planned-default                planned a value for an unset non-computed attribute
tf_tolerated_problems() {
  [ -s "$TF_WORK/trace.log" ] || return 0
  awk '
    /but we are tolerating it because it is using the legacy plugin SDK/ {
      addr = $0
      sub(/.* for /, "", addr)
      sub(/, but we are tolerating it.*/, "", addr)
      inblock = 1
      next
    }
    inblock && /^    The following problems/ { next }
    inblock && /^      - / { print addr "\t" substr($0, 9); next }
    { inblock = 0 }
  ' "$TF_WORK/trace.log" | while IFS=$'\t' read -r addr problem; do
    local path=${problem%%: *} message=${problem#*: } kind attr type
    case "$message" in
      "planned value "*" for a non-computed attribute" | \
        "sensitive planned value for a non-computed attribute") kind=planned-default ;;
      "planned value "*"does not match config value"* | \
        "sensitive planned value does not match config value"*) kind=plan-not-config ;;
      "inconsistent values for sensitive attribute") kind=sensitive-changed ;;
      "was null, but now "*)
        case "${message#was null, but now }" in
          'cty.StringVal("")' | cty.False | cty.Zero | 'cty.NumberIntVal(0)' | cty.*ValEmpty\(*)
            kind=null-now-zero ;;
          *) kind=null-now-value ;;
        esac
        ;;
      *", but now null") kind=value-now-null ;;
      "was "*", but now "*) kind=changed ;;
      "planned set element"* | "actual set element"*) kind=set-element ;;
      *"length changed"* | *"count changed"* | *"has vanished"* | *"has appeared"*) kind=count ;;
      *) kind=$(echo "$message" | awk '{print $1 "-" $2}') ;;
    esac
    attr=$(echo "$path" | sed -e 's/\[[^]]*\]//g' -e 's/^\.//')
    type=$(echo "$addr" | sed -n 's/.*\(quorvane_[a-z0-9_]*\)\..*/\1/p')
    printf '%s %s %s\t%s: %s: %s\n' "${type:-?}" "${attr:-.}" "$kind" "$addr" "$path" "$message"
  done
}

# Fails when current Terraform tolerated a problem that tolerated.txt (or the
# file TF_TOLERATED_LIST names) does not list (planned defaults aside); lists
# every problem it saw, each once.
tf_tolerated() {
  [ "$TF_VERSION" = current ] || return 0
  local allow problems tab=$'\t'
  allow=${TF_TOLERATED_LIST:-$(dirname "${BASH_SOURCE[0]}")/tolerated.txt}
  problems=$(tf_tolerated_problems | grep -v "^[^ ]* [^ ]* planned-default$tab" | sort | uniq -c) ||
    true
  if [ -z "$problems" ]; then
    echo "tolerated problems: none"
    return
  fi
  local key new=0
  while read -r count line; do
    key=${line%%"$tab"*}
    if grep -qxF "$key" <(sed -e 's/#.*//' -e 's/[[:space:]]*$//' "$allow"); then
      echo "tolerated problem (listed in tolerated.txt) x$count: $line"
    else
      echo "NEW tolerated problem x$count: $line"
      new=$((new + 1))
    fi
  done <<<"$problems"
  [ $new -eq 0 ] || tf_fail "$new tolerated problem(s) not listed in tolerated.txt (TYPE ATTRIBUTE KIND a line)"
}

# After an import, which holds the service's forms of values written in
# another (a duration in seconds, tags lower-cased): the plan updates in place
# exactly the resources given, whose configuration reads such a value (root
# outputs may change with them), and nothing else; its apply settles them.
tf_import_settles() {
  local want got
  want=$(printf '%s update\n' "$@" | sort)
  tf_run plan -input=false -no-color -out="$TF_WORK/settle.plan"
  got=$(tf_show_json "$TF_WORK/settle.plan" | jq -r '.resource_changes[]?
    | select(.mode == "managed" and .change.actions != ["no-op"])
    | "\(.address) \(.change.actions | join(","))"' | sort) ||
    tf_fail "the plan after import could not be read"
  if [ "$got" != "$want" ]; then
    cat "$TF_WORK/last.out"
    tf_fail "after import the plan changes:
$got
where only these updates were expected:
$want"
  fi
  echo "after import, as expected: $(echo $got)"
  tf_run apply -input=false -no-color "$TF_WORK/settle.plan"
  tf_refresh_clean "after the readers of the service's forms settled"
}

# The plan of the configuration as it now stands changes managed resources in
# place only (a replacement would hide what an update must plan), and applies.
tf_updates_in_place() {
  local got
  tf_run plan -input=false -no-color -out="$TF_WORK/update.plan"
  got=$(tf_show_json "$TF_WORK/update.plan" | jq -r '.resource_changes[]?
    | select(.mode == "managed" and .change.actions != ["no-op"])
    | "\(.address) \(.change.actions | join(","))"' | sort) ||
    tf_fail "the plan of the update could not be read"
  [ -n "$got" ] || tf_fail "the update plans no change"
  if grep -qv ' update$' <<<"$got"; then
    cat "$TF_WORK/last.out"
    tf_fail "the update plans more than updates in place: $got"
  fi
  echo "updated in place: $(echo $got)"
  tf_run apply -input=false -no-color "$TF_WORK/update.plan"
  tf_refresh_clean "after the update"
}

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
# 0.12 gives a module's resources their address within the module: the
# module's address is put before it.
tf_resources() {
  if [ ! -s "$TF_WORK/resources.json" ]; then
    local shown
    shown=$(tf_show_json) || tf_fail "the state could not be read"
    jq -c 'def modules: ., (.child_modules[]? | modules);
           [.values.root_module // {} | modules | (.address // "") as $m | .resources[]?
            | select(.mode == "managed")
            | if $m == "" or (.address | startswith($m + ".")) then .
              else .address = $m + "." + .address end]' <<<"$shown" >"$TF_WORK/resources.json"
  fi
  cat "$TF_WORK/resources.json"
}

# The service objects the state names by CID, one a line.
tf_state_cids() {
  tf_resources | jq -r '.[].values.id // empty' | grep -E '^/[a-z_]+/[0-9]+$' || true
}

# A control request to the stand-in (tools/standin/README.md): METHOD WHAT [BODY].
# Seconds since the epoch, with a fraction; tf_since START: the seconds since
# then; tf_less A B [PLUS]: whether A < B + PLUS (awk: no bc on a fresh machine).
tf_now() { date +%s.%N; }
tf_since() { awk -v a="$1" -v b="$(tf_now)" 'BEGIN { printf "%.3f\n", b - a }'; }
tf_less() { awk -v a="$1" -v b="$2" -v p="${3:-0}" 'BEGIN { exit !(a < b + p) }'; }

tf_control() {
  local body=()
  [ "$1" != POST ] || body=(-H "Content-Type: application/json" --data-binary "${3-}")
  curl -sf -X "$1" -H "X-Quorvane-Auth-Token: $QUORVANE_API_TOKEN" "${body[@]}" \
    "${TF_STANDIN_URL%/v2}/__control/$2"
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
