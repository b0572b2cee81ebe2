# Sourced by the scripts run by hand (scripts/docs, scripts/lint): how many jobs
# they run at once.

# parse_jobs "$@": sets `jobs` from -j N (given first), else from QV_JOBS, else
# to half the cores (at least one), so a machine shared with other work stays
# usable; CI passes -j "$(nproc)". Sets `shift_by` to the arguments taken.
parse_jobs() {
  shift_by=0
  if [ "${1:-}" = -j ]; then
    jobs=${2:-}
    shift_by=2
  elif [[ "${1:-}" == -j* ]]; then
    jobs=${1#-j}
    shift_by=1
  elif [ -n "${QV_JOBS:-}" ]; then
    jobs=$QV_JOBS
  else
    jobs=$(($(nproc) / 2))
    [ "$jobs" -ge 1 ] || jobs=1
  fi
  if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "-j takes a whole number of jobs, not '$jobs'" >&2
    return 2
  fi
}
