#!/usr/bin/env bash
# Prints the guest instructions per stereo frame that processReplacing
# executes under qemu-user, for VelkSpireBand (defaults) and the peers
# (Debian 12's LSP and Zam builds for the same architecture), on aarch64,
# armhf and x86_64, all through the same host (benchmarks/CountBenchmark.cpp)
# over the same noise (benchmarks/NoiseStream.h), 48 kHz, 512-frame blocks.
# The counter is the qemu plug-in of benchmarks/qemu; the figures are
# deterministic, so one run is enough.
#
#   scripts/count-instructions.sh [--no-peers] [--profile] [blocks]
#
#   --no-peers  only this plug-in (nothing is downloaded)
#   --profile   also this plug-in's instructions per frame by function, per
#               architecture (functions inlined into others count there)
#   blocks      counted blocks per run (default 256, the whole noise once)
#
# Builds the native, aarch64 and armhf presets as far as needed. The peers
# are fetched with `apt-get download` (after `dpkg --add-architecture` and
# `apt-get update` where the architecture is new) and unpacked with their
# shared libraries, libc included, into a sysroot of their own under
# build/peers/<arch>; they are never installed, since foreign multiarch
# libraries on the machine would be picked up by the cross builds' tests.
# VSB_COUNT_GUEST_ENV="NAME=value ..." passes variables to the guest (for
# example to select a code path).
set -euo pipefail
cd "$(dirname "$0")/.."

peers=1
profile=0
blocks=256
for arg in "$@"; do
  case $arg in
    --no-peers) peers=0 ;;
    --profile) profile=1 ;;
    *[!0-9]* | '') echo "usage: $0 [--no-peers] [--profile] [blocks]" >&2; exit 2 ;;
    *) blocks=$arg ;;
  esac
done

# The ARM builds' tests and this script find the counter in the native build.
counter=$PWD/build/native/benchmarks/qemu/libvsb_insn_count.so
for preset in native aarch64 armhf; do
  [ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j6 --target VelkSpireBand vsb_count_benchmark >/dev/null
done
cmake --build --preset native -j6 --target vsb_insn_count >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
guestEnv=()
for v in ${VSB_COUNT_GUEST_ENV:-}; do guestEnv+=(-E "$v"); done

# count <qemu and its options...> -- <host> <library> [settings...]
# Prints the instructions per frame, or "-" when the run fails.
count() {
  local qemu=()
  while [ "$1" != -- ]; do qemu+=("$1"); shift; done
  shift
  local host=$1 library=$2
  shift 2
  local out=$work/count.txt plugin="$counter,out=$work/count.txt"
  rm -f "$out"
  [ -n "${profileTag:-}" ] && plugin+=",profile=$work/profile-$profileTag.txt"
  if ! "${qemu[@]}" "${guestEnv[@]}" -plugin "$plugin" "$host" "$blocks" -- "$library" "$@" \
      >/dev/null 2>"$work/stderr" || [ ! -f "$out" ]; then
    sed 's/^/    /' "$work/stderr" | tail -5 >&2
    echo "-"
    return
  fi
  [ -n "${profileTag:-}" ] && cp "$work/stderr" "$work/stderr-$profileTag"
  sed -n 's/.*per-frame=\([0-9.]*\).*/\1/p' "$out"
}

# Debian architecture, target triplet, emulator and its options per column.
arches=(aarch64 armhf x86_64)
declare -A debArch=([aarch64]=arm64 [armhf]=armhf [x86_64]=amd64)
declare -A triplet=([aarch64]=aarch64-linux-gnu [armhf]=arm-linux-gnueabihf [x86_64]=x86_64-linux-gnu)
declare -A emulator=([aarch64]="qemu-aarch64" [armhf]="qemu-arm" [x86_64]="qemu-x86_64 -cpu max")
declare -A build=([aarch64]=build/aarch64 [armhf]=build/armhf [x86_64]=build/native)

# Our plug-in runs on the cross runtime (the x86_64 build on the machine's own).
oursQemu() {
  local a=$1
  if [ "$a" = x86_64 ]; then
    echo "${emulator[$a]}"
  else
    echo "${emulator[$a]} -L /usr/${triplet[$a]} -E LD_LIBRARY_PATH=/usr/${triplet[$a]}/lib"
  fi
}

# name | library below the sysroot | settings ("Parameter name=Display text", separated by ';')
peerList=(
  "LSP Limiter Stereo, \"Half x4\"|usr/lib/vst/lsp-plugins/limiter-stereo.so|ovs=Half x4"
  "LSP Limiter Stereo, \"Full x4\"|usr/lib/vst/lsp-plugins/limiter-stereo.so|ovs=Full x4"
  "LSP Multiband Compressor Stereo|usr/lib/vst/lsp-plugins/mb-compressor-stereo.so|"
  "ZaMaximX2|usr/lib/vst/ZaMaximX2-vst.so|"
)
peerPackages=(lsp-plugins-vst zam-plugins)
# Reached through the OpenGL dispatch library but only ever loaded for
# drawing, which a benchmark never does (and hundreds of megabytes).
skippedPackages=" libgl1-mesa-dri libglx-mesa0 "

# Packages and their shared-library dependencies (lib*, zlib*), recursively.
libraryClosure() {
  local arch=$1
  shift
  local -A seen=()
  local queue=("$@") p d
  while ((${#queue[@]})); do
    p=${queue[0]}
    queue=("${queue[@]:1}")
    [ -n "${seen[$p]:-}" ] && continue
    seen[$p]=1
    while read -r d; do
      [[ ($d == lib* || $d == zlib*) && -z ${seen[$d]:-} && $skippedPackages != *" $d "* ]] && queue+=("$d")
    done < <(apt-cache depends --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
               --no-enhances "$p:$arch" 2>/dev/null |
             awk '$1 ~ /^\|?(Pre)?Depends:$/ {print $2}' | sed 's/:.*//; s/[<>]//g')
  done
  printf '%s\n' "${!seen[@]}"
}

# Makes build/peers/<deb arch>/root once; prints its path.
peerSysroot() {
  local a=$1 da=${debArch[$1]}
  local dir=$PWD/build/peers/$da
  local root=$dir/root
  if [ ! -f "$dir/complete" ]; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if [ "$da" != "$(dpkg --print-architecture)" ] && ! dpkg --print-foreign-architectures | grep -qx "$da"; then
      $sudo dpkg --add-architecture "$da"
      $sudo apt-get update -qq
    fi
    rm -rf "$dir"
    mkdir -p "$dir/debs" "$root"
    mapfile -t packages < <(libraryClosure "$da" "${peerPackages[@]}")
    # Data packages (Architecture: all) have no :<arch> candidate and are
    # not needed to load a library: leave out what apt-get cannot select.
    local -A dataOnly=()
    while read -r p; do dataOnly[$p]=1; done < <(apt-cache show --no-all-versions "${packages[@]}" 2>/dev/null |
                                                 awk '/^Package:/ {p = $2} /^Architecture: all/ {print p}')
    local wanted=()
    for p in "${packages[@]}"; do [ -z "${dataOnly[$p]:-}" ] && wanted+=("$p:$da"); done
    (cd "$dir/debs" && apt-get download -qq "${wanted[@]}" 2>/dev/null) >&2
    for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$root"; done
    # Absolute links point into the machine's own tree: aim them at the sysroot.
    find "$root" -type l -lname '/*' | while read -r link; do
      ln -sfn "$root$(readlink "$link")" "$link"
    done
    touch "$dir/complete"
  fi
  echo "$root"
}

# Names of the columns and rows; figures[row,column].
declare -A figures
rows=("VelkSpireBand, defaults")
for a in "${arches[@]}"; do
  profileTag=""
  [ "$profile" -eq 1 ] && profileTag=$a
  read -ra q <<<"$(oursQemu "$a")"
  figures[0,$a]=$(count "${q[@]}" -- "${build[$a]}/benchmarks/vsb_count_benchmark" "${build[$a]}/VelkSpireBand.so")
done
profileTag=""
# The x86_64 build without its AVX2 kernels: qemu's oldest 64-bit CPU.
x86Plain=$(count qemu-x86_64 -cpu qemu64 -- build/native/benchmarks/vsb_count_benchmark build/native/VelkSpireBand.so)
# armhf on a CPU without NEON (VFPv3-D16 only) takes the plain VFP kernels.
# shellcheck disable=SC2046
armhfVfp=$(count $(oursQemu armhf) -cpu cortex-r5f -- build/armhf/benchmarks/vsb_count_benchmark build/armhf/VelkSpireBand.so)

# A louder input (12 dB more), with which the band limiters reduce gain much
# more of the time, so their resting shortcuts apply less often.
declare -A busy
for a in "${arches[@]}"; do
  read -ra q <<<"$(oursQemu "$a")"
  busy[$a]=$(count "${q[@]}" -- "${build[$a]}/benchmarks/vsb_count_benchmark" "${build[$a]}/VelkSpireBand.so" "Input Gain=12.0")
done

if [ "$peers" -eq 1 ]; then
  for a in "${arches[@]}"; do
    root=$(peerSysroot "$a")
    t=${triplet[$a]}
    read -ra q <<<"${emulator[$a]} -L $root -E LD_LIBRARY_PATH=/lib/$t:/usr/lib/$t"
    for k in "${!peerList[@]}"; do
      IFS='|' read -r name library settings <<<"${peerList[$k]}"
      rows[$((k + 1))]=$name
      path=$root/$library
      if [ "$a" = armhf ] && [[ $library == */lsp-plugins/* ]]; then
        # A 32-bit guest cannot read an ext4 directory (EOVERFLOW), and LSP
        # looks for its core library in its own: run it from tmpfs.
        shm=/dev/shm/vsb-count-lsp-$$
        [ -d "$shm" ] || cp -r "$(dirname "$path")" "$shm"
        path=$shm/$(basename "$library")
      fi
      list=()
      [ -n "$settings" ] && IFS=';' read -ra list <<<"$settings"
      figures[$((k + 1)),$a]=$(count "${q[@]}" -- "${build[$a]}/benchmarks/vsb_count_benchmark" "$path" "${list[@]}")
    done
  done
  rm -rf /dev/shm/vsb-count-lsp-$$
fi

echo "instructions per stereo frame in processReplacing (qemu-user; 48 kHz, 512-frame blocks, $blocks blocks of the benchmark noise)"
printf '%-36s' "plug-in"
for a in "${arches[@]}"; do printf ' %10s' "$a"; done
echo
for r in "${!rows[@]}"; do
  printf '%-36s' "${rows[$r]}"
  for a in "${arches[@]}"; do printf ' %10s' "${figures[$r,$a]:--}"; done
  echo
done
echo "(armhf on a CPU with NEON, qemu's default; without NEON, -cpu cortex-r5f: $armhfVfp)"
echo "(x86_64 with AVX2 kernels, qemu -cpu max; without them, -cpu qemu64: $x86Plain)"
echo "(VelkSpireBand with Input Gain +12 dB: aarch64 ${busy[aarch64]}, armhf ${busy[armhf]}, x86_64 ${busy[x86_64]})"

if [ "$peers" -eq 1 ]; then
  echo
  echo "ratios (ours / LSP Limiter \"Half x4\", LSP Multiband Compressor / ours)"
  for a in "${arches[@]}"; do
    awk -v a="$a" -v o="${figures[0,$a]}" -v l="${figures[1,$a]}" -v m="${figures[3,$a]}" \
      'BEGIN { if (o + 0 > 0 && l + 0 > 0 && m + 0 > 0) printf "%-8s %6.2f %6.2f\n", a, o / l, m / o }'
  done
fi

if [ "$profile" -eq 1 ]; then
  for a in "${arches[@]}"; do
    [ -f "$work/profile-$a.txt" ] || continue
    echo
    echo "$a: instructions per frame by function (VelkSpireBand, defaults)"
    python3 scripts/instruction-profile.py "$work/profile-$a.txt" "$work/stderr-$a" \
      "${build[$a]}/VelkSpireBand.so" "$((blocks * 512))"
  done
fi
