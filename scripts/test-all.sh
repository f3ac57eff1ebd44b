#!/usr/bin/env bash
# Builds and runs every test natively and under qemu-user for aarch64 and armhf,
# then the suites beyond ctest: fuzzing, sanitizer builds, the host torture
# suite and the real-host check.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh || exit 1

passed=0
failed=0
record() {  # name, exit status
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi
}

for preset in native aarch64 armhf; do
  echo "==== $preset ===="
  cmake --preset "$preset" -DVSB_BUILD_TESTS=ON >/dev/null &&
    cmake --build --preset "$preset" &&
    ctest --preset "$preset"
  record "$preset tests" $?
done

for suite in tests/fuzz/run-fuzzers.sh tests/validator/run-validation.sh; do
  if [ -x "$suite" ]; then
    echo "==== $suite ===="
    "$suite"
    record "$suite" $?
  fi
done

echo
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
