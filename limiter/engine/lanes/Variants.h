// Per-CPU variants of the run kernels: the one scheme by which a kernel gets
// a version per instruction set, chosen once when the library loads (an
// ifunc resolved by the dynamic loader). A kernel marked VSB_LANE_VARIANTS
// is compiled once per listed target; every variant keeps each lane's
// operations and their order, so all give the same bits.
//
// - x86_64 (development build): SSE2, and AVX2 where the CPU has it.
// - aarch64: NEON is part of the base instruction set: one variant.
// - armhf: one VFP variant for now. NEON is optional on ARMv7 and has no
//   double lanes, so a four-lane float variant must be chosen at run time;
//   GCC 12 has no target_clones for ARM, so that variant will be a resolver
//   on the NEON bit of the hardware capabilities, defined here as well and
//   used by the same marked kernels.
#pragma once

// (GCC builds only: clang, which builds the fuzz targets, rejects the
// eight-lane helpers in such clones.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VSB_LANE_VARIANTS __attribute__((target_clones("avx2", "default")))
#else
#define VSB_LANE_VARIANTS
#endif
