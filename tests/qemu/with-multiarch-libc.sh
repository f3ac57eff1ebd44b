#!/usr/bin/env bash
# Runs a command as if Debian's armhf and arm64 C libraries were installed
# beside the host's (libc6:armhf, libc6:arm64), which is how developers who run
# ARM hosts or peers under qemu have their machines. The emulated test programs
# must then still load the cross toolchain's runtime and not the multiarch one.
#
# Nothing is installed: the packages are downloaded with a private package
# list, unpacked under WORK, and shown at their multiarch paths (and in the
# loader cache) only inside a private mount namespace.
#
# usage: with-multiarch-libc.sh WORK COMMAND [ARG...]
# Exits 77 without running COMMAND when the namespace or the packages cannot
# be had (not root, no unshare, no package archive).
set -euo pipefail
work=$1
shift

if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "with-multiarch-libc: needs root and mount namespaces"; exit 77
fi

triplets=(arm-linux-gnueabihf aarch64-linux-gnu)
declare -A arch=([arm-linux-gnueabihf]=armhf [aarch64-linux-gnu]=arm64)

fetch() {
  local apt=(apt-get -qq -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
             -o Debug::NoLocking=1 -o APT::Architectures::=armhf -o APT::Architectures::=arm64)
  mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/debs"
  "${apt[@]}" update >/dev/null 2>&1 || return 1
  (cd "$work/debs" && "${apt[@]}" download libc6:armhf libc6:arm64 >/dev/null 2>&1) || return 1
}

if [ ! -f "$work/ready" ]; then
  rm -rf "$work"
  if ! fetch; then echo "with-multiarch-libc: cannot download libc6:armhf and libc6:arm64"; exit 77; fi
  for t in "${triplets[@]}"; do
    deb=$(find "$work/debs" -name "libc6_*_${arch[$t]}.deb" -print -quit)
    dpkg-deb -x "$deb" "$work/unpacked-$t"
    # The multiarch folder as the package leaves it, over what the host has there.
    mkdir -p "$work/lib-$t"
    if [ -d "/usr/lib/$t" ]; then cp -a "/usr/lib/$t/." "$work/lib-$t/"; fi
    for part in lib usr/lib; do
      if [ -d "$work/unpacked-$t/$part/$t" ]; then cp -a "$work/unpacked-$t/$part/$t/." "$work/lib-$t/"; fi
    done
  done
  touch "$work/ready"
fi

# Inside the namespace: the folders at their multiarch paths, and a loader
# cache that lists them, as ldconfig leaves it after installing the packages.
inner=$(cat <<'EOF'
set -e
work=$1; shift
printf 'include /etc/ld.so.conf.d/*.conf\n/usr/lib/arm-linux-gnueabihf\n/usr/lib/aarch64-linux-gnu\n' >"$work/ld.so.conf"
for t in arm-linux-gnueabihf aarch64-linux-gnu; do
  mkdir -p "/usr/lib/$t"
  mount --bind "$work/lib-$t" "/usr/lib/$t"
done
ldconfig -f "$work/ld.so.conf" -C "$work/ld.so.cache"
mount --bind "$work/ld.so.cache" /etc/ld.so.cache
exec "$@"
EOF
)
exec unshare -m bash -c "$inner" with-multiarch-libc "$work" "$@"
