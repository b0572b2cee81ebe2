#!/bin/bash
# Real Terraform (the one on PATH, and 0.12.31 from the shared tools) applies,
# refreshes, imports the checks with headers again, plans and destroys a
# configuration that carries a distinct secret in every secret-bearing attribute
# of every resource kind (header values under names that hold no secret word
# too), all with TF_LOG=TRACE;
# then an apply meets a service that refuses with 400 and quotes the request
# body in its message. No secret, nor the API token, may appear in any log line,
# output, message or plan. (The state holds the secrets by right: not searched.)
# Usage: secrets_terraform_test.sh PROVIDER_BINARY STANDIN_BINARY
set -eu
provider=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
standin=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")

declare -a versions=()
if command -v terraform >/dev/null 2>&1; then versions+=("current:$(command -v terraform)"); fi
# The shared tools sit beside the repository unless QV_SHARED_DIR names them.
repo=$(cd "$(dirname "$0")/../.." && pwd)
unpack="${QV_SHARED_DIR:-$repo/../shared}/tools/unpack"
if [ -x "$unpack" ] && tf012=$("$unpack" terraform-0.12.31 2>/dev/null) && [ -x "$tf012" ]; then
  versions+=("0.12:$tf012")
else
  echo "Terraform 0.12.31 not found: that pass skipped"
fi
[ ${#versions[@]} -gt 0 ] || { echo "no terraform found: skipped"; exit 77; }

work=$(mktemp -d)
standin_pid=
cleanup() {
  stop_standin
  rm -rf "$work"
}
trap cleanup EXIT

token=TokenT20qvAuth
declare -a secrets=(
  HttpPw0rdA1 JsonPw0rdB2 HdrAuthC3tok JsonCookieE5 TrapSecretF6 CwKeyG7akid CwSecretH8x
  RedisPwI9x JmxPwJ10x SnmpCommK11 SnmpAuthL12 SnmpPrivM13 MysqlPwN14 PgPwO15x ConsulAclD4tok
  PdServiceKeyP16abcdefghijklmnopq PdHookQ17 VoKeyR18x HttpContactS19
  ProbeSigT20x JsonSessU21x ConsulExtraV22x
)

# Starts a stand-in (with the scenario file given, if any) and sets url to its base URL.
start_standin() {
  stop_standin
  : >"$work/standin.out"
  QUORVANE_STANDIN_TOKEN=$token "$standin" --listen 127.0.0.1:0 --seed none \
    ${1:+--scenario "$1"} >"$work/standin.out" 2>"$work/standin.err" &
  standin_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/standin.out" ] && break
    sleep 0.1
  done
  url=$(head -n1 "$work/standin.out")
  [ -n "$url" ] || { echo "FAIL: the stand-in did not start"; cat "$work/standin.err"; exit 1; }
}
stop_standin() {
  if [ -n "$standin_pid" ]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
    standin_pid=
  fi
}
# The service refuses every create with 400, quoting the request in its message.
cat >"$work/refuse.json" <<'EOT'
{"faults": [{"method": "POST", "status": 400, "echo": true, "always": true}]}
EOT

check() {  # name block-name block-json [target]
  printf '"%s": {"name": "%s", "collector": [{"id": "/broker/1"}], %s
    "metric": [{"name": "value", "type": "numeric"}], "%s": [%s]}' \
    "$1" "$1" "${4:+\"target\": \"$4\",}" "$2" "$3"
}

config() {  # dir with-terraform-block
  local block=""
  [ "$2" = yes ] && block='"terraform": {"required_providers": {"quorvane": {"source": "quorvane/quorvane"}}},'
  cat >"$1/main.tf.json" <<EOT
{ $block
  "provider": {"quorvane": {"api_url": "$url", "key": "$token"}},
  "resource": {
    "quorvane_check": {
      $(check http http '{"url": "https://web.example.invalid/health", "auth_method": "Basic",
          "auth_user": "mon", "auth_password": "HttpPw0rdA1",
          "headers": {"Authorization": "Bearer HdrAuthC3tok", "X-Trace": "on",
                      "X-Probe-Sig": "ProbeSigT20x"}}'),
      $(check json json '{"url": "https://api.example.invalid/stats", "auth_password": "JsonPw0rdB2",
          "headers": {"Cookie": "sid=JsonCookieE5", "X-Session": "JsonSessU21x"}}'),
      $(check httptrap httptrap '{"secret": "TrapSecretF6"}' trap.example.invalid),
      $(check cloudwatch cloudwatch '{"api_key": "CwKeyG7akid", "api_secret": "CwSecretH8x",
          "dimmensions": {"InstanceId": "i-1"}, "metric": ["CPUUtilization"],
          "namespace": "AWS/EC2", "url": "https://monitoring.us-east-1.amazonaws.com"}' i-1),
      $(check redis redis '{"password": "RedisPwI9x"}' redis.example.invalid),
      $(check jmx jmx '{"host": "jmx.example.invalid", "port": 9999, "password": "JmxPwJ10x",
          "username": "mon", "mbean_domains": ["java.lang"]}' jmx.example.invalid),
      $(check snmp snmp '{"version": "3", "community": "SnmpCommK11",
          "auth_passphrase": "SnmpAuthL12", "privacy_passphrase": "SnmpPrivM13",
          "security_name": "mon", "oid": [{"name": "uptime", "path": "1.3.6.1.2.1.1.3.0"}]}' \
          switch.example.invalid),
      $(check mysql mysql '{"dsn": "monitor:MysqlPwN14@tcp(db:3306)/app", "query": "SELECT 1"}' \
          db.example.invalid),
      $(check postgresql postgresql '{"dsn": "host=db user=mon password=PgPwO15x dbname=app",
          "query": "SELECT 1"}' pg.example.invalid),
      $(check consul consul '{"http_addr": "http://consul.example.invalid:8500", "service": "web",
          "acl_token": "ConsulAclD4tok", "headers": {"X-Consul-Extra": "ConsulExtraV22x"}}')
    },
    "quorvane_contact_group": {
      "ops": {
        "name": "ops",
        "http": [{"address": "https://alert:HttpContactS19@hooks.example.invalid/alert"}],
        "pager_duty": [{"service_key": "PdServiceKeyP16abcdefghijklmnopq",
                        "webhook_url": "https://hooks.example.invalid/pd/PdHookQ17"}],
        "victorops": [{"api_key": "VoKeyR18x", "critical": 1, "info": 3, "warning": 2,
                       "team": "night"}]
      }
    }
  }
}
EOT
}

fail=0
for entry in "${versions[@]}"; do
  name=${entry%%:*}
  tf=${entry#*:}
  dir="$work/$name"
  out="$dir/out"
  mkdir -p "$dir/cfg" "$out" "$dir/plugins"
  start_standin
  export CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1 TF_LOG=TRACE TF_LOG_PATH="$out/terraform.log"
  export HOME="${HOME:-$dir}"
  unset TF_CLI_ARGS QUORVANE_API_TOKEN
  if [ "$name" = 0.12 ]; then
    : >"$dir/cli.tfrc"
    cp "$provider" "$dir/plugins/terraform-provider-quorvane_v0.0.1"
    config "$dir/cfg" no
    (cd "$dir/cfg" && "$tf" init -input=false -no-color -plugin-dir="$dir/plugins") \
      >"$out/init.out" 2>&1 || { echo "FAIL [$name]: init"; cat "$out/init.out"; exit 1; }
  else
    ln -s "$provider" "$dir/plugins/terraform-provider-quorvane"
    cat >"$dir/cli.tfrc" <<EOT
provider_installation {
  dev_overrides { "quorvane/quorvane" = "$dir/plugins" }
  direct {}
}
EOT
    config "$dir/cfg" yes
  fi
  export TF_CLI_CONFIG_FILE="$dir/cli.tfrc"
  run() {  # step expect-success args...
    local step=$1 want=$2
    shift 2
    set +e
    (cd "$dir/cfg" && "$tf" "$@" -input=false -no-color) >"$out/$step.out" 2>"$out/$step.err"
    local code=$?
    set -e
    if [ "$want" = ok ] && [ $code -ne 0 ]; then
      echo "FAIL [$name]: $step exited $code"
      cat "$out/$step.out" "$out/$step.err"
      exit 1
    fi
    if [ "$want" = fails ] && [ $code -eq 0 ]; then
      echo "FAIL [$name]: $step succeeded against a refusing service"
      exit 1
    fi
  }
  run plan ok plan
  run apply ok apply -auto-approve
  run refresh ok refresh
  # The read after an import meets objects the provider has not seen yet, so no
  # value is known to be secret when the reply is logged.
  for c in http json consul; do
    id=$(jq -r --arg c "$c" '.resources[] | select(.type == "quorvane_check" and .name == $c)
      | .instances[0].attributes.id' "$dir/cfg/terraform.tfstate")
    for step in state-rm import; do
      if [ $step = state-rm ]; then
        args=(state rm -no-color "quorvane_check.$c")
      else
        args=(import -input=false -no-color "quorvane_check.$c" "$id")
      fi
      (cd "$dir/cfg" && "$tf" "${args[@]}") >"$out/$step-$c.out" 2>&1 ||
        { echo "FAIL [$name]: $step quorvane_check.$c"; cat "$out/$step-$c.out"; exit 1; }
    done
  done
  run plan-again ok plan
  run destroy ok destroy -auto-approve
  start_standin "$work/refuse.json"
  config "$dir/cfg" "$([ "$name" = 0.12 ] && echo no || echo yes)"
  run refused fails apply -auto-approve
  grep -q "API response code 400" "$out/refused.err" ||
    { echo "FAIL [$name]: the refusal is not reported"; cat "$out/refused.err"; exit 1; }
  grep -q '"auth_password":"\*\*\*\*\*\*\*\*"' "$out/refused.err" "$out/terraform.log" ||
    { echo "FAIL [$name]: the echoed body is not shown masked"; cat "$out/refused.err"; exit 1; }
  grep -q "(sensitive value)" "$out/plan.out" ||
    { echo "FAIL [$name]: the plan shows no sensitive value"; exit 1; }

  # Terraform quotes the user's own configuration under a diagnostic ("  8: ..."
  # lines); that text is the user's file, not something the provider wrote.
  mkdir -p "$dir/searched"
  for f in "$out"/*; do
    sed -E '/^[│| ]*[0-9]+: /d' "$f" >"$dir/searched/$(basename "$f")"
  done
  in_logs=0
  in_errors=0
  for s in "${secrets[@]}" "$token"; do
    if grep -rlF -- "$s" "$dir/searched" >"$dir/hits"; then
      echo "FAIL [$name]: $s found in: $(tr '\n' ' ' <"$dir/hits")"
      grep -rh -m2 -- "$s" "$dir/searched" | cut -c1-300
      fail=1
      grep -qF -- "$s" "$dir/searched/terraform.log" && in_logs=$((in_logs + 1))
      grep -qF -- "$s" "$dir/searched/refused.err" && in_errors=$((in_errors + 1))
    fi
  done
  lines=$(grep -c "sending JSON\|received JSON\|API response code" "$out/terraform.log" || true)
  [ "$lines" -gt 0 ] || { echo "FAIL [$name]: the provider's lines are missing from the log"; exit 1; }
  echo "[$name] secrets found: $in_logs of ${#secrets[@]} (+ token) in the log," \
    "$in_errors in the error text; $lines provider lines with bodies searched"
done
[ $fail = 0 ] || exit 1
echo "PASS"
