#!/usr/bin/env bash
# The Windows provider's handshake under wine, as Terraform starts it: TCP on
# 127.0.0.1 ("1|5|tcp|127.0.0.1:PORT|grpc|", no certificate without
# PLUGIN_CLIENT_CERT); with PLUGIN_MIN_PORT and PLUGIN_MAX_PORT the first free
# port of that range (the first one held by another listener here), and eight
# started at once in one range each on a port of its own; a range the wrong
# way round refused with a message that names it; a handshake that cannot be
# written ends the provider with a message.
# Usage: handshake_test.sh PROVIDER.exe
set -euo pipefail
exe=$1
[[ -f "$exe" ]] || { echo "no $exe (scripts/build-windows makes it): skipped"; exit 77; }
command -v wine >/dev/null || { echo "wine is not installed here: skipped"; exit 77; }
export WINEDEBUG=-all
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export TF_PLUGIN_MAGIC_COOKIE=d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2
export PLUGIN_PROTOCOL_VERSIONS=5
unset PLUGIN_CLIENT_CERT

# Starts a provider (NAME ENV...); its pid goes into pids.
start() {
  local name=$1
  shift
  env "$@" wine "$exe" >"$work/out.$name" 2>"$work/err.$name" &
  pids+=("$!")
}
# The handshake line of provider NAME once it is there.
line_of() {
  local out=$work/out.$1
  for _ in $(seq 1 400); do
    if [[ -s "$out" ]] && grep -q $'\n' "$out"; then break; fi
    sleep 0.1
  done
  head -n 1 "$out" | tr -d '\r'
}
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
start any
line=$(line_of any)
stop_all
[[ "$line" =~ ^1\|5\|tcp\|127\.0\.0\.1:([0-9]+)\|grpc\|$ ]] || fail "handshake: '$line'"
echo "ok: $line"

# A port held by another listener, and the range that begins with it.
python3 -c 'import socket, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
print(s.getsockname()[1], flush=True)
time.sleep(600)' >"$work/held" &
pids+=("$!")
for _ in $(seq 1 50); do [[ -s "$work/held" ]] && break; sleep 0.1; done
held=$(head -n 1 "$work/held")
[[ -n "$held" ]] || fail "no port held"
start range PLUGIN_MIN_PORT="$held" PLUGIN_MAX_PORT=$((held + 20))
line=$(line_of range)
[[ "$line" =~ ^1\|5\|tcp\|127\.0\.0\.1:([0-9]+)\|grpc\|$ ]] || fail "handshake in a range: '$line'"
port=${BASH_REMATCH[1]}
((port > held && port <= held + 20)) || fail "port $port is not past the held $held in the range"
echo "ok: $line (port $held held)"

# Eight at once race for the same first ports: each ends on one of its own.
for i in 1 2 3 4 5 6 7 8; do
  start "race$i" PLUGIN_MIN_PORT=$((held + 1)) PLUGIN_MAX_PORT=$((held + 40))
done
ports=()
for i in 1 2 3 4 5 6 7 8; do
  line=$(line_of "race$i")
  [[ "$line" =~ ^1\|5\|tcp\|127\.0\.0\.1:([0-9]+)\|grpc\|$ ]] ||
    fail "provider $i of eight: '$line' $(cat "$work/err.race$i")"
  ports+=("${BASH_REMATCH[1]}")
done
distinct=$(printf '%s\n' "${ports[@]}" | sort -u | wc -l)
[[ $distinct == 8 ]] || fail "eight providers on $distinct ports: ${ports[*]}"
echo "ok: eight at once on ports ${ports[*]}"
stop_all

set +e
env PLUGIN_MIN_PORT=20000 PLUGIN_MAX_PORT=10000 wine "$exe" >"$work/wrong" 2>&1
rc=$?
set -e
[[ $rc -ne 0 ]] || fail "a range the wrong way round was taken"
grep -q 'PLUGIN_MIN_PORT 20000 is greater than PLUGIN_MAX_PORT 10000' "$work/wrong" ||
  fail "the refusal does not name the range: $(cat "$work/wrong")"
echo "ok: the wrong range refused"

# Standard output that takes no writes: the provider says so and ends.
: >"$work/readonly"
set +e
timeout 60 wine "$exe" 1<"$work/readonly" 2>"$work/unwritten"
rc=$?
set -e
[[ $rc == 1 ]] || fail "a handshake that could not be written: exit $rc (1 expected)"
grep -q 'cannot write the handshake to standard output' "$work/unwritten" ||
  fail "the failed handshake is not reported: $(cat "$work/unwritten")"
echo "ok: a handshake that cannot be written ends the provider"
echo PASS
