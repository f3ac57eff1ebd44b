#!/usr/bin/env bash
# Reliability runs beyond the ordinary ctest pass:
#   1. the validator's thread suite under ThreadSanitizer (own build),
#   2. the whole native test suite under AddressSanitizer + UBSan (own build),
#   3. a real host: Ardour scans the plug-in and renders through it, and
#      does the same with the LV2 edition.
# Build directories live under $VSB_VALIDATION_BUILD_ROOT (default build/).
# Exits non-zero when any step fails.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build_root=${VSB_VALIDATION_BUILD_ROOT:-$root/build}
jobs=$(nproc)
status=0

step() { echo "==== validation: $*"; }
failed() { echo "==== validation FAILED: $*"; status=1; }

configure() {  # dir, sanitizer flags
  local dir=$1 flags=$2
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
}

step "ThreadSanitizer: host thread against the audio thread"
tsan=$build_root/validator-tsan
if configure "$tsan" "-fsanitize=thread -fno-omit-frame-pointer" &&
   cmake --build "$tsan" -j "$jobs" --target vsb_validator; then
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
    timeout 600 "$tsan/tests/validator/vsb_validator" --suite threads || failed "ThreadSanitizer run"
else
  failed "ThreadSanitizer build"
fi

step "AddressSanitizer + UBSan: the native test suite"
asan=$build_root/validator-asan
if configure "$asan" "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"; then
  # Keep going past a broken target so that everything else still gets tested.
  cmake --build "$asan" -j "$jobs" -- -k 0 || failed "AddressSanitizer build"
  # The binary checks expect no run-time dependency beyond libc and libm,
  # which a sanitizer build cannot meet; the soak, Ardour and LV2 bundle runs
  # (whose outside hosts cannot load a sanitized library) belong to the plain
  # native build.
  # See KeepPluginsLoaded.c: the statically linked libstdc++ of an unloaded
  # plug-in would otherwise show up as a leak in every test program.
  keep_loaded=$asan/keep-plugins-loaded.so
  cc -shared -fPIC -O2 "$root/tests/validator/sanitizers/KeepPluginsLoaded.c" -o "$keep_loaded" ||
    failed "building the preload library"
  LD_PRELOAD=$keep_loaded \
  ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$asan" -j "$jobs" --output-on-failure --timeout 400 \
      -E '^(PluginBinary\.|Validator\.(Soak|Ardour)|Lv2Bundle\.|Instruction(Counter|Budget)\.)' || failed "sanitizer test suite"
else
  failed "AddressSanitizer configuration"
fi

step "Ardour: scan and render through the plug-in"
if ! command -v ardour7-lua >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  { $SUDO apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends ardour >/dev/null; } ||
    failed "installing Ardour"
fi
native=${VSB_NATIVE_BUILD:-$root/build/native}
if [ ! -f "$native/VelkSpireBand.so" ] || [ ! -f "$native/VelkSpireBand.lv2/manifest.ttl" ]; then
  native=$build_root/validator-native
  cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build "$native" -j "$jobs" --target VelkSpireBand VelkSpireBand_lv2 || failed "native build for Ardour"
fi
"$root/tests/validator/ardour/check-in-ardour.sh" "$native/VelkSpireBand.so" "$build_root/validator-ardour" ||
  failed "Ardour check"

step "Ardour: the LV2 edition renders, reports its latency and keeps its settings in a saved session"
"$root/tests/validator/ardour-lv2/check-in-ardour.sh" "$native/VelkSpireBand.lv2" "$build_root/validator-ardour-lv2" ||
  failed "Ardour LV2 check"

if [ "$status" -eq 0 ]; then echo "==== validation passed"; fi
exit $status
