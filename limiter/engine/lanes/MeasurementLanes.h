// Float lanes of the run measurements' arrangement: four runs of samples
// stored interleaved, sample by sample, and the lane maximum, with NEON's
// instructions wherever there are any (aarch64, and armhf's NEON pass, where
// GCC would take an ordered compare of vectors lane by lane).
#pragma once

#include "Lanes.h"
#include "NeonFloat8.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace vsb::simd {

#define VSB_MEASUREMENT_LANES [[gnu::always_inline]] inline

// p[4k + j] = lane k of the j-th vector: four samples of four runs, each
// sample's values side by side. NEON stores them so in one instruction.
VSB_MEASUREMENT_LANES void storeInterleaved4(float* p, Float4 a, Float4 b, Float4 c, Float4 d) {
#if defined(__ARM_NEON)
    const float32x4x4_t v = {{reinterpret_cast<float32x4_t>(a), reinterpret_cast<float32x4_t>(b),
                              reinterpret_cast<float32x4_t>(c), reinterpret_cast<float32x4_t>(d)}};
    vst4q_f32(p, v);
#else
    transpose4(a, b, c, d);
    store4(p, a);
    store4(p + 4, b);
    store4(p + 8, c);
    store4(p + 12, d);
#endif
}

// |v| per lane, the sign bits cleared as fabs does: NEON's instruction
// leaves its operand in place (the mask would overwrite it).
VSB_MEASUREMENT_LANES Float4 magnitudes4(Float4 v) {
#if defined(__ARM_NEON)
    return reinterpret_cast<Float4>(vabsq_f32(reinterpret_cast<float32x4_t>(v)));
#else
    return abs4(v);
#endif
}

// std::max per lane: b where a < b, else a.
VSB_MEASUREMENT_LANES Float4 larger4(Float4 a, Float4 b) {
#if defined(__arm__) && defined(__ARM_NEON)
    return choose(greater(b, a), b, a);
#else
    return maxLanes(a, b);
#endif
}

#undef VSB_MEASUREMENT_LANES

}  // namespace vsb::simd
