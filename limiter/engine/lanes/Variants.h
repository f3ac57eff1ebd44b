// Per-CPU variants of the run kernels: the one scheme by which a kernel gets
// a version per instruction set, chosen once when the library loads (on
// x86_64 an ifunc resolved by the dynamic loader, on armhf a flag read at
// load). A kernel marked VSB_LANE_VARIANTS
// is compiled once per listed target; every variant keeps each lane's
// operations and their order, so all give the same bits.
//
// - x86_64 (development build): SSE2, and AVX2 where the CPU has it.
// - aarch64: NEON is part of the base instruction set: one variant.
// - armhf: NEON is optional on ARMv7 (and has no double lanes), and GCC 12
//   has no target_clones for ARM. So a float kernel's source is compiled a
//   second time with NEON (VSB_NEON_SOURCES in the engine's CMakeLists.txt,
//   with VSB_NEON_PASS defined), where VSB_VARIANT_NAME gives its kernels
//   the suffix Neon and lanes/NeonFloat4.h supplies the lanes; the plain
//   VFP kernel hands each call to that variant where the CPU has NEON
//   (VSB_NEON_DISPATCH), as the hardware capabilities tell once at load.
#pragma once

// (GCC builds only: clang, which builds the fuzz targets, rejects the
// eight-lane helpers in such clones.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VSB_LANE_VARIANTS __attribute__((target_clones("avx2", "default")))
#else
#define VSB_LANE_VARIANTS
#endif

#if defined(__arm__)
namespace vsb::simd {
// The NEON bit of the hardware capabilities, read once at load
// (lanes/Variants.cpp). Code that would run before that (none does) would
// see false and take the VFP kernels, which give the same bits.
extern const bool kHasNeon;
}  // namespace vsb::simd
#endif

#if defined(__arm__) && defined(VSB_NEON_PASS)
#define VSB_VARIANT_NAME(name) name##Neon
#else
#define VSB_VARIANT_NAME(name) name
#endif

// In the VFP kernel: `VSB_NEON_DISPATCH(kernelNeon(arguments...));` runs the
// NEON variant instead where there is one.
#if defined(__arm__) && !defined(VSB_NEON_PASS)
#define VSB_NEON_DISPATCH(call) \
    if (::vsb::simd::kHasNeon) return call
#else
#define VSB_NEON_DISPATCH(call)
#endif
