# Cross build with Debian's aarch64-linux-gnu toolchain; test binaries run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(VSB_SYSROOT /usr/aarch64-linux-gnu)

set(CMAKE_FIND_ROOT_PATH ${VSB_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The guest's library path names the cross runtime: with -L alone the loader
# falls back to the host's multiarch folders (/lib/<triplet>) and its cache,
# and where Debian's foreign libc is installed there it loads that build with
# the cross toolchain's loader, which crashes threaded programs.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${VSB_SYSROOT} -E LD_LIBRARY_PATH=${VSB_SYSROOT}/lib)
set(VSB_READELF aarch64-linux-gnu-readelf)
