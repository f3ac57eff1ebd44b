#!/usr/bin/env bash
# Builds the plug-ins for aarch64 and armhf, VelkSpireBand.so (VST 2) and the
# LV2 bundle VelkSpireBand.lv2, and prints where they are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
for preset in aarch64 armhf; do
  cmake --preset "$preset" -DVSB_BUILD_TESTS=OFF >/dev/null
  cmake --build --preset "$preset" --target VelkSpireBand VelkSpireBand_lv2
done
echo
for preset in aarch64 armhf; do
  echo "$preset: $(pwd)/build/$preset/VelkSpireBand.so"
  echo "$preset: $(pwd)/build/$preset/VelkSpireBand.lv2/"
done
