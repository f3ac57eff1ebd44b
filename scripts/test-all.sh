#!/usr/bin/env bash
# Builds and runs every test natively and under qemu-user for aarch64 and armhf.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
status=0
for preset in native aarch64 armhf; do
  echo "==== $preset ===="
  cmake --preset "$preset" -DVSB_BUILD_TESTS=ON >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" || status=1
done
# Suites beyond ctest: sanitizer and fuzz builds, the host torture suite.
for suite in tests/fuzz/run-fuzzers.sh tests/validator/run-validation.sh; do
  if [ -x "$suite" ]; then
    echo "==== $suite ===="
    "$suite" || status=1
  fi
done
exit $status
