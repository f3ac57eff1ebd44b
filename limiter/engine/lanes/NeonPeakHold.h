// The peak hold of PeakHold.h on NEON's eight float lanes, where a select
// cannot be spelled as a conditional: the larger of the value and the
// decayed hold, the value where they are unordered, as there.
#pragma once

#include "../PeakHold.h"
#include "NeonFloat8.h"

#if defined(__arm__) && defined(__ARM_NEON)
namespace vsb {

[[gnu::always_inline]] inline void stepPeakHold(simd::NeonFloat8& hold, const simd::NeonFloat8& value,
                                                const simd::NeonFloat8& decay) {
    const simd::NeonFloat8 decayed = hold * decay;
    simd::maxOf(value, decayed, hold);  // decayed where value < decayed, else value
}

}  // namespace vsb
#endif
