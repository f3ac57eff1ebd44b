// The decaying peak hold of the meters: the larger of the new value and the
// hold decayed by one sample, on plain values or lanes (in place, as wide
// vectors travel by reference).
#pragma once

#include "lanes/WideLanes.h"

namespace vsb {

template <class V>
[[gnu::always_inline]] inline void stepPeakHold(V& hold, const V& value, const V& decay) {
    const V decayed = hold * decay;
    // The lane layer's maximum (decayed where value < decayed, else value),
    // found by argument lookup for lane types of their own such as NEON's.
    using simd::maxOf;
    maxOf(value, decayed, hold);
}

inline float holdPeak(float value, float hold, float decay) {
    stepPeakHold(hold, value, decay);
    return hold;
}

}  // namespace vsb
