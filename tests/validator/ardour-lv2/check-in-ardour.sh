#!/usr/bin/env bash
# A real host, headless, for the LV2 edition: a Lua session on the dummy
# backend puts the bundle's plug-in on a stereo track, renders audio through
# it and saves the session with every control moved; a second run reopens
# the session. check-render.py judges what Ardour reported, the rendered
# files and the reopened controls.
#
# usage: check-in-ardour.sh PATH/TO/VelkSpireBand.lv2 WORK_FOLDER
# Exits 77 (skipped) when Ardour 7 is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bundle=$(realpath "$1")
work=$2
uri=urn:velk:velkspireband

if ! command -v ardour7-lua >/dev/null 2>&1; then
  echo "Ardour 7 is not installed: skipped"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work/cache" "$work/home" "$work/lv2"
ln -s "$bundle" "$work/lv2/"
# A private cache and configuration; Ardour finds the bundle on LV2_PATH.
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config HOME=$work/home
export LV2_PATH=$work/lv2

for pass in render reopen; do
  if ! "$here/../ardour/run-lua-session.sh" 120 "$work/$pass.log" "$here/render-through-plugin.lua" "$pass" \
       "$work/session" "$uri"; then
    echo "FAIL: the Ardour $pass pass did not finish"; tail -20 "$work/$pass.log"; exit 1
  fi
done
python3 "$here/check-render.py" "$work/render.log" "$work/reopen.log"
