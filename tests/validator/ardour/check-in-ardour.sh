#!/usr/bin/env bash
# A real host, headless: Ardour's VST 2 scanner indexes the plug-in, then a
# Lua session on the dummy backend puts it on a stereo track and renders audio
# through it; check-render.py judges the scan record, what Ardour reports and
# the rendered files.
#
# usage: check-in-ardour.sh PATH/TO/VelkSpireBand.so WORK_FOLDER
# Exits 77 (skipped) when Ardour 7 is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
plugin=$(realpath "$1")
work=$2
scanner=/usr/lib/ardour7/ardour-vst-scanner
unique_id=$(( (0x56 << 24) | (0x53 << 16) | (0x42 << 8) | 0x44 ))  # 'VSBD'

if ! command -v ardour7-lua >/dev/null 2>&1 || [ ! -x "$scanner" ]; then
  echo "Ardour 7 is not installed: skipped"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work/cache" "$work/home" "$work/plugins"
cp "$plugin" "$work/plugins/"
# Ardour takes a cache record older than its plug-in as stale, and the scanner
# stores whole seconds: give the copy a whole-second time in the past.
touch -d "@$(( $(date +%s) - 60 ))" "$work/plugins/$(basename "$plugin")"
# A private cache and configuration: only this plug-in is known to Ardour.
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config HOME=$work/home
export LXVST_PATH=$work/plugins

# The scanner exits 0 even when a plug-in fails to load: judge by its record.
LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f "$work/plugins/$(basename "$plugin")" >"$work/scan.log" 2>&1 || true
record=$(find "$work/cache" -name '*.v2i' -print -quit)
if [ -z "$record" ]; then
  echo "FAIL: the scanner wrote no cache record"; cat "$work/scan.log"; exit 1
fi
status=0
for attribute in "id=\"$unique_id\"" 'name="VelkSpireBand"' 'creator="Velk"' 'category="Effect"' \
                 'n_inputs="2"' 'n_outputs="2"' 'n_midi_inputs="0"' 'is_instrument="0"' \
                 'can_process_replace="1"' 'has_editor="0"'; do
  if grep -q "$attribute" "$record"; then echo "ok: scan record has $attribute"
  else echo "FAIL: scan record lacks $attribute"; status=1; fi
done

if ! "$here/run-lua-session.sh" 240 "$work/render.log" "$here/render-through-plugin.lua" "$work/session"; then
  echo "FAIL: the Ardour session did not finish"; tail -20 "$work/render.log"; exit 1
fi
# Ardour's aarch64 build reads initialDelay at the 32-bit offset, so its
# latency figure means nothing there.
latency_flag=""
[ "$(uname -m)" = aarch64 ] && latency_flag=--no-latency
python3 "$here/check-render.py" "$work/render.log" "$work/session" $latency_flag || status=1
exit $status
