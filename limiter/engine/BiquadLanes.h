// Four biquad sections' coefficients side by side, one section per lane:
// the layout in which a lane kernel loads each coefficient whole.
#pragma once

#include <cstdint>

#include "Biquad.h"

namespace vsb {

constexpr int32_t kBiquadLanes = 4;

struct BiquadLaneCoefficients {
    double b0[kBiquadLanes] = {1.0, 1.0, 1.0, 1.0};
    double b1[kBiquadLanes] = {};
    double b2[kBiquadLanes] = {};
    double a1[kBiquadLanes] = {};
    double a2[kBiquadLanes] = {};
};

// Two stereo pairs: lanes 0 and 1 take `low`, lanes 2 and 3 take `high`.
inline BiquadLaneCoefficients stereoPairLanes(const BiquadCoefficients& low, const BiquadCoefficients& high) {
    return {{low.b0, low.b0, high.b0, high.b0},
            {low.b1, low.b1, high.b1, high.b1},
            {low.b2, low.b2, high.b2, high.b2},
            {low.a1, low.a1, high.a1, high.a1},
            {low.a2, low.a2, high.a2, high.a2}};
}

}  // namespace vsb
