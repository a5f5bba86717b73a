#!/bin/sh
# Runs one engine command of a workflow job, its output into LOG:
#
#   engine-job.sh REFUSED ATTEMPT LOG ENGINE ARGUMENTS...
#
# Exit 2 is the engine's word that the input is at fault (a refused merge, a
# part of another run): that repeats on every attempt, so it is kept in the
# file REFUSED, and a retry of the same job (ATTEMPT 2 or more) stops at once
# with that message instead of running the engine again. Exit 1 (the system
# at fault: a lost node, a full disk, memory) is what a retry can mend.
refused="$1"
attempt="$2"
log="$3"
shift 3
if [ "$attempt" -gt 1 ] && [ -f "$refused" ]; then
  {
    echo "attempt $attempt: not run again: the engine refused this job's input (exit 2) on an earlier attempt:"
    cat "$refused"
  } >"$log"
  exit 2
fi
rm -f "$refused"
"$@" >"$log" 2>&1
status=$?
if [ "$status" -eq 2 ]; then
  mkdir -p "$(dirname "$refused")"
  tail -n 20 "$log" >"$refused"
fi
exit "$status"
