#!/usr/bin/env bash
# Times VelkSpireBand (defaults, Auto Master on) and the peer plug-ins that are
# installed from Debian (lsp-plugins-vst, zam-plugins) through the same host,
# benchmarks/PeerBenchmark.cpp, in one run, and prints each peer's cost
# relative to this plug-in. Peers that are not installed are skipped.
#
#   scripts/benchmark-peers.sh [build-dir] [seconds-per-plug-in]
#
# The build directory is a native build (default build/native, configure it
# with `cmake --preset native`). Not part of ctest: figures only.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
seconds=${2:-10}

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

# Runs the host; prints ns/frame.
measure() {  # library, settings
  local args=()
  if [ -n "$2" ]; then
    IFS=';' read -ra settings <<<"$2"
    args=("${settings[@]}")
  fi
  "$host" "$1" "$seconds" "${args[@]}" | awk '{print $1}'
}

echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs"
echo "48 kHz stereo, 512-frame blocks, $seconds s of noise per plug-in, CPU time of the calling thread"
printf '%-44s %12s %12s %14s\n' "plug-in" "ns/frame" "x real time" "cost vs ours"

ourNs=$(measure "$ours" "Auto Master=On")
printf '%-44s %12.1f %12.1f %14s\n' "VelkSpireBand (Auto Master on)" "$ourNs" \
  "$(awk -v n="$ourNs" 'BEGIN {print 1e9 / 48000 / n}')" "1.00"

for peer in "${peers[@]}"; do
  IFS='|' read -r name library settings <<<"$peer"
  if [ ! -f "$library" ]; then
    printf '%-44s %12s\n' "$name" "not installed, skipped"
    continue
  fi
  if ! ns=$(measure "$library" "$settings"); then
    printf '%-44s %12s\n' "$name" "failed"
    continue
  fi
  printf '%-44s %12.1f %12.1f %14.2f\n' "$name" "$ns" \
    "$(awk -v n="$ns" 'BEGIN {print 1e9 / 48000 / n}')" "$(awk -v a="$ns" -v b="$ourNs" 'BEGIN {print a / b}')"
done
