// The decaying peak hold of the meters: the larger of the new value and the
// hold decayed by one sample, on plain values or lanes (in place, as wide
// vectors travel by reference).
#pragma once

namespace vsb {

template <class V>
[[gnu::always_inline]] inline void stepPeakHold(V& hold, const V& value, const V& decay) {
    const V decayed = hold * decay;
    hold = value < decayed ? decayed : value;  // std::max(value, decayed), per lane on lanes
}

inline float holdPeak(float value, float hold, float decay) {
    stepPeakHold(hold, value, decay);
    return hold;
}

}  // namespace vsb
