#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the plug-in.
set -euo pipefail
packages=(
  build-essential cmake ninja-build git python3
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf
  binutils-aarch64-linux-gnu binutils-arm-linux-gnueabihf
  qemu-user googletest libgtest-dev libbenchmark-dev nlohmann-json3-dev locales
  clang-14 libclang-rt-14-dev libsndfile1-dev libebur128-dev pkg-config
  lv2-dev lilv-utils sordi
  llvm-14  # llvm-mca, for scripts/board-estimate.py
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# A decimal-comma locale lets the tests prove that number texts ignore the locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen 2>/dev/null || true
  $SUDO locale-gen >/dev/null 2>&1 || true
fi
