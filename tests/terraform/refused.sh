#!/usr/bin/env bash
# Mistakes refused before anything is sent, through real Terraform. Each
# resource of the configuration is one mistake, declared by the comment line
# right above it:
#   # refused: TEXT            terraform validate refuses it
#   # refused at plan: TEXT    validate lets it through (a value it cannot know
#                              yet), terraform plan refuses it
# TEXT is a piece of the one error the resource (or data source) draws, which
# names the attribute and says what it takes. A line of the resource ending in
# "# error here" is where Terraform must place that error (the second of two
# blocks that disagree, say). A configuration holds mistakes of one kind only.
# A configuration with a line "# no warnings" must draw no warning placed in
# it either (a mistake's error stands alone; Terraform's own warnings about its
# setup are placed elsewhere or nowhere).
# validate must fail (or pass, for plan mistakes) with exactly one error per
# mistake, each placed in its own resource where Terraform shows where; plan
# must fail with every TEXT; and the service must see no write.
# Usage: refused.sh VERSION PROVIDER STANDIN CONFIGURATION.tf
set -euo pipefail
. "$(dirname "$0")/lib.sh"
tf_setup "$1" "$2" "$3"
case_file=$4

# "LINE<TAB>ADDRESS<TAB>WHEN<TAB>HERE<TAB>TEXT" per mistake: the line of its
# resource block (or of the provider block), WHEN "validate" or "plan", HERE
# the line its error must be placed at (0: anywhere in the block).
cases=$(awk '
  function flush() {
    if (addr != "") printf "%d\t%s\t%s\t%d\t%s\n", start, addr, kind, here, text
    addr = ""
  }
  /^# refused( at plan)?: / {
    flush()
    when = ($0 ~ /^# refused at plan: /) ? "plan" : "validate"
    text = $0
    sub(/^# refused( at plan)?: /, "", text)
    next
  }
  when != "" && /^(resource|data|provider) / {
    addr = $2 "." $3
    if ($1 == "provider") addr = "provider." $2
    if ($1 == "data") addr = "data." $2 "." $3
    gsub(/"/, "", addr)
    sub(/\.\{$/, "", addr)
    start = NR
    kind = when
    here = 0
    when = ""
  }
  /# error here$/ { here = NR }
  END { flush() }
' "$case_file")
[ -n "$cases" ] || tf_fail "$case_file declares no mistake"
n=$(wc -l <<<"$cases")
kinds=$(cut -f3 <<<"$cases" | sort -u)
[ "$(wc -l <<<"$kinds")" = 1 ] || tf_fail "$case_file mixes validate and plan mistakes"

tf_config "$case_file"
[ -z "$TF_STANDIN_URL" ] || curl -sf -o /dev/null -X DELETE \
  -H "X-Quorvane-Auth-Token: $QUORVANE_API_TOKEN" "${TF_STANDIN_URL%/v2}/__control/requests"

# The resource (or provider) block a line of the configuration lies in.
block_at() {
  awk -v line="$1" -F'\t' '$1 <= line { found = $2 } END { print found }' <<<"$cases"
}

echo "+ terraform validate -json"
rc=0
tf validate -json -no-color >"$TF_WORK/validate.json" 2>"$TF_WORK/validate.err" || rc=$?
jq -e . "$TF_WORK/validate.json" >/dev/null ||
  tf_fail "validate printed no JSON (exit $rc): $(cat "$TF_WORK/validate.json" "$TF_WORK/validate.err")"
errors=$(jq -r '.diagnostics[] | select(.severity == "error")
                | "\(.range.start.line // 0)\t\(.summary)"' "$TF_WORK/validate.json")
if grep -qx '# no warnings' "$case_file"; then
  warnings=$(jq -r --arg file "$(basename "$case_file")" '.diagnostics[]
    | select(.severity == "warning" and .range.filename == $file) | .summary' \
    "$TF_WORK/validate.json")
  [ -z "$warnings" ] || tf_fail "validate warned: $warnings"
fi
if [ "$kinds" = validate ]; then
  [ $rc -ne 0 ] || tf_fail "validate accepted $case_file"
  got=$(grep -c . <<<"$errors" || true)
  [ "$got" = "$n" ] || {
    echo "$errors"
    tf_fail "validate gave $got errors for $n mistakes"
  }
  while IFS=$'\t' read -r line addr when here text; do
    match=$(grep -F -- "$text" <<<"$errors" || true)
    [ -n "$match" ] || {
      echo "$errors"
      tf_fail "$addr: no error holds: $text"
    }
    at=${match%%$'\t'*}
    # Where Terraform gives a place, it lies in the mistake's own block.
    if [ "$at" != 0 ] && [ "$(block_at "$at")" != "$addr" ]; then
      tf_fail "$addr: its error is placed at line $at, in $(block_at "$at")"
    fi
    if [ "$here" != 0 ] && [ "$at" != "$here" ]; then
      tf_fail "$addr: its error is placed at line $at, not at line $here"
    fi
    echo "refused by validate: $addr$([ "$here" = 0 ] || echo " at line $here"): ${match#*$'\t'}"
  done <<<"$cases"
else
  [ $rc -eq 0 ] || {
    echo "$errors"
    tf_fail "validate refused $case_file, whose mistakes it cannot know"
  }
fi

echo "+ terraform plan"
rc=0
tf plan -input=false -no-color >"$TF_WORK/plan.out" 2>&1 || rc=$?
[ $rc -ne 0 ] || {
  cat "$TF_WORK/plan.out"
  tf_fail "plan accepted $case_file"
}
# Terraform may wrap a long message: compare with the blanks run together.
flat=$(tr -s ' \n' '  ' <"$TF_WORK/plan.out")
while IFS=$'\t' read -r line addr when here text; do
  grep -qF -- "$(tr -s ' ' <<<"$text")" <<<"$flat" || {
    cat "$TF_WORK/plan.out"
    tf_fail "$addr: plan gave no error holding: $text"
  }
  [ "$when" = validate ] || echo "refused by plan: $addr: $text"
done <<<"$cases"

if [ -n "$TF_STANDIN_URL" ]; then
  writes=$(curl -sf -H "X-Quorvane-Auth-Token: $QUORVANE_API_TOKEN" \
    "${TF_STANDIN_URL%/v2}/__control/requests" |
    jq -c '[.[] | select(.method != "GET") | {method, target}]')
  [ "$writes" = "[]" ] || tf_fail "the service was sent: $writes"
  echo "the service was sent nothing"
fi
tf_tolerated
