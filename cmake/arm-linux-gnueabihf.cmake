# Cross build with Debian's arm-linux-gnueabihf toolchain; test binaries run under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(VSB_SYSROOT /usr/arm-linux-gnueabihf)

set(CMAKE_FIND_ROOT_PATH ${VSB_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The guest's library path names the cross runtime: with -L alone the loader
# falls back to the host's multiarch folders (/lib/<triplet>) and its cache,
# and where Debian's foreign libc is installed there it loads that build with
# the cross toolchain's loader, which crashes threaded programs.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${VSB_SYSROOT} -E LD_LIBRARY_PATH=${VSB_SYSROOT}/lib)
set(VSB_READELF arm-linux-gnueabihf-readelf)
