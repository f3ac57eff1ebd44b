#!/usr/bin/env bash
# Runs one headless Ardour Lua session:
#   run-lua-session.sh [--fresh FOLDER] SECONDS LOG SCRIPT [ARGS...]
# (--fresh: the session FOLDER that the script creates goes before each run).
# Succeeds when the script printed DONE (its last line before it closes the
# session) and Ardour exited. Ardour 7's headless session now and then dies
# from a signal of its own in its teardown (heap errors at exit; under
# valgrind nothing of the plug-in's is involved and no access is invalid):
# after DONE that is noted and passes; before DONE the session gets one
# more run. A timeout, a failed check or a second death fails.
set -uo pipefail
fresh=""
if [ "$1" = --fresh ]; then fresh=$2; shift 2; fi
seconds=$1 log=$2
shift 2
for attempt in 1 2; do
  [ -n "$fresh" ] && rm -rf "$fresh"
  timeout "$seconds" ardour7-lua "$@" >"$log" 2>&1
  status=$?
  if grep -q '^DONE' "$log"; then
    [ "$status" -eq 0 ] && exit 0
    if [ "$status" -gt 128 ]; then
      echo "note: Ardour died from signal $((status - 128)) at exit, after the session was done ($(basename "$log"))"
      exit 0
    fi
  fi
  if [ "$attempt" -eq 1 ] && [ "$status" -gt 128 ]; then
    echo "note: Ardour died from signal $((status - 128)) ($(basename "$log")); running the session once more"
    continue
  fi
  exit 1
done
