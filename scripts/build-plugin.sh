#!/usr/bin/env bash
# Builds VelkSpireBand.so for aarch64 and armhf and prints where they are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
for preset in aarch64 armhf; do
  cmake --preset "$preset" -DVSB_BUILD_TESTS=OFF >/dev/null
  cmake --build --preset "$preset" --target VelkSpireBand
done
echo
for preset in aarch64 armhf; do
  echo "$preset: $(pwd)/build/$preset/VelkSpireBand.so"
done
