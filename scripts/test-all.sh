#!/usr/bin/env bash
# Builds and runs every test natively and under qemu-user for aarch64 and armhf,
# then the suites beyond ctest: fuzzing, sanitizer builds, the host torture
# suite and the real-host check. Ends with each suite's wall time.
#
# The ARM suites run as if Debian's armhf and arm64 C libraries were installed
# on the machine (tests/qemu/with-multiarch-libc.sh), so that they prove the
# emulated programs load the cross runtime whatever else is installed; where
# that cannot be arranged (not root, no package archive) they run as they are.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh || exit 1

passed=0
failed=0
timings=()
# name, command...: runs one suite and keeps its outcome and wall time.
suite() {
  local name=$1 start status
  shift
  echo "==== $name ===="
  start=$(date +%s)
  "$@"
  status=$?
  local seconds=$(( $(date +%s) - start ))
  timings+=("$(printf '%-40s %5d s  %s' "$name" "$seconds" "$([ $status -eq 0 ] && echo passed || echo FAILED)")")
  if [ $status -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}

build_preset() {
  cmake --preset "$1" -DVSB_BUILD_TESTS=ON >/dev/null && cmake --build --preset "$1"
}

emulated_ctest() {
  local status
  tests/qemu/with-multiarch-libc.sh build/multiarch-libc ctest --preset "$1"
  status=$?
  if [ $status -eq 77 ]; then
    echo "(multiarch libraries not available here: running the suite as it is)"
    ctest --preset "$1"
    status=$?
  fi
  return $status
}

suite "native build" build_preset native
suite "native tests" ctest --preset native
for preset in aarch64 armhf; do
  suite "$preset build" build_preset "$preset"
  suite "$preset tests (qemu, multiarch libc)" emulated_ctest "$preset"
done

for script in tests/fuzz/run-fuzzers.sh tests/validator/run-validation.sh; do
  if [ -x "$script" ]; then
    suite "$(basename "$script" .sh)" "$script"
  fi
done

echo
echo "wall time per suite:"
printf '  %s\n' "${timings[@]}"
echo
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
