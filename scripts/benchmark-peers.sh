#!/usr/bin/env bash
# Times VelkSpireBand (Auto Master on) and the peer plug-ins that are
# installed from Debian (lsp-plugins-vst, zam-plugins) through the same host,
# benchmarks/PeerBenchmark.cpp, in one run, taking turns, and prints each peer's cost
# relative to this plug-in. Peers that are not installed are skipped. A
# second run times this plug-in at several block sizes and sample rates.
#
#   scripts/benchmark-peers.sh [build-dir] [rounds]
#
# Each round runs one second of audio through every plug-in in turn; a
# plug-in's figure is its cheapest round (the least disturbed by the rest of
# the machine), the median beside it.
#
# The build directory is a native build (default build/native, configure it
# with `cmake --preset native`). Not part of ctest: figures only.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
rounds=${2:-20}

cmake --build "$build" --target vsb_peer_benchmark VelkSpireBand >/dev/null
host="$build/benchmarks/vsb_peer_benchmark"
ours="$build/VelkSpireBand.so"

# name | library | settings ("Parameter name=Display text", separated by ';')
peers=(
  "LSP Limiter Stereo, oversampling Half x4|/usr/lib/vst/lsp-plugins/limiter-stereo.so|ovs=Half x4"
  "LSP Limiter Stereo, no oversampling|/usr/lib/vst/lsp-plugins/limiter-stereo.so|"
  "LSP Multiband Compressor Stereo|/usr/lib/vst/lsp-plugins/mb-compressor-stereo.so|"
  "ZaMaximX2 (ZamPlugins maximiser)|/usr/lib/vst/ZaMaximX2-vst.so|"
  "ZaMultiCompX2 (ZamPlugins multiband)|/usr/lib/vst/ZaMultiCompX2-vst.so|"
)

# Every installed effect goes into one run of the host, which lets them take
# turns batch by batch; its output is one line per effect: cheapest and
# median batch in ns/frame.
names=("VelkSpireBand (Auto Master on)")
args=(-- "$ours" "Auto Master=On")
for peer in "${peers[@]}"; do
  IFS='|' read -r name library settings <<<"$peer"
  if [ ! -f "$library" ]; then
    printf '%-44s %s\n' "$name" "not installed, skipped" >&2
    continue
  fi
  names+=("$name")
  args+=(-- "$library")
  if [ -n "$settings" ]; then
    IFS=';' read -ra list <<<"$settings"
    args+=("${list[@]}")
  fi
done

echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs"
echo "48 kHz stereo, 512-frame blocks, $rounds rounds of 1 s of noise per plug-in, taking turns; CPU time"
mapfile -t figures < <("$host" "$rounds" "${args[@]}")
[ "${#figures[@]}" -eq "${#names[@]}" ] || { echo "benchmark host failed" >&2; exit 1; }
read -r ourNs _ <<<"${figures[0]}"
printf '%-44s %12s %12s %12s %14s\n' "plug-in" "ns/frame" "median" "x real time" "cost vs ours"
for k in "${!names[@]}"; do
  read -r ns median <<<"${figures[$k]}"
  printf '%-44s %12.1f %12.1f %12.1f %14.2f\n' "${names[$k]}" "$ns" "$median" \
    "$(awk -v n="$ns" 'BEGIN {print 1e9 / 48000 / n}')" "$(awk -v a="$ns" -v b="$ourNs" 'BEGIN {print a / b}')"
done

# This plug-in alone by block size and by sample rate, again taking turns in
# one run: the cost per frame should not depend on either.
variants=("@block=32" "@block=64" "@block=128" "@block=512" "@block=4096" "@rate=44100" "@rate=96000" "@rate=192000")
args=()
for v in "${variants[@]}"; do args+=(-- "$ours" "Auto Master=On" "$v"); done
mapfile -t figures < <("$host" "$rounds" "${args[@]}")
[ "${#figures[@]}" -eq "${#variants[@]}" ] || { echo "benchmark host failed" >&2; exit 1; }
echo
echo "VelkSpireBand (Auto Master on) by block size (48 kHz) and by sample rate (512-frame blocks)"
printf '%-44s %12s %12s %14s\n' "variant" "ns/frame" "median" "vs 512 @ 48k"
read -r reference _ <<<"${figures[3]}"
for k in "${!variants[@]}"; do
  read -r ns median <<<"${figures[$k]}"
  printf '%-44s %12.1f %12.1f %14.2f\n' "${variants[$k]#@}" "$ns" "$median" \
    "$(awk -v a="$ns" -v b="$reference" 'BEGIN {print a / b}')"
done
