/*
 * Reads the ARM hardware capability bits once, for the kernels' dispatch.
 */
#include "Variants.h"

#if defined(__arm__)
#include <asm/hwcap.h>
#include <sys/auxv.h>

namespace vsb::simd {

const bool kHasNeon = (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;

}  // namespace vsb::simd
#endif
