#!/usr/bin/env bash
# Builds the fuzz targets with clang 14 (libFuzzer with the address and
# undefined-behaviour sanitizers) in a build directory of their own, runs each
# from its seed corpus for a bounded time, and exits non-zero on any finding.
#
#   tests/fuzz/run-fuzzers.sh                 # 60 s per target, build/fuzz
#   VSB_FUZZ_SECONDS=10 VSB_FUZZ_BUILD_DIR=/tmp/fz tests/fuzz/run-fuzzers.sh
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${VSB_FUZZ_BUILD_DIR:-$repo/build/fuzz}"
seconds="${VSB_FUZZ_SECONDS:-60}"
targets=(chunk_fuzzer text_entry_fuzzer vendor_request_fuzzer)

CC=clang-14 CXX=clang++-14 cmake -S "$repo" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVSB_BUILD_FUZZERS=ON -DVSB_BUILD_TESTS=ON \
  -DVSB_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

status=0
for target in "${targets[@]}"; do
  # New inputs go to a scratch corpus; the seeds in the repository stay as they are.
  work="$build/fuzz-runs/$target"
  mkdir -p "$work/corpus"
  echo "==== $target (${seconds} s) ===="
  if ! "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$work/" \
       "$work/corpus" "$repo/tests/fuzz/corpus/$target"; then
    echo "FINDING in $target: see $work/" >&2
    status=1
  fi
done
exit $status
