#!/usr/bin/env bash
# Runs one headless Ardour Lua session: run-lua-session.sh SECONDS LOG SCRIPT [ARGS...]
# Succeeds when the script printed DONE (its last line before it closes the
# session) and Ardour then exited cleanly. Output is line-buffered, so that the
# log of a session that dies shows how far it got.
set -uo pipefail
seconds=$1 log=$2
shift 2
timeout "$seconds" stdbuf -oL ardour7-lua "$@" >"$log" 2>&1
status=$?
if [ "$status" -eq 124 ]; then
  echo "the session took longer than $seconds s ($(basename "$log"))"
elif [ "$status" -gt 128 ]; then
  echo "Ardour died from signal $((status - 128)) ($(basename "$log"))"
fi
[ "$status" -eq 0 ] && grep -q '^DONE' "$log"
