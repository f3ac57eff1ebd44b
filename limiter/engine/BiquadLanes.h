// Four biquad sections' coefficients side by side, one section per lane:
// the layout in which a lane kernel loads each coefficient whole.
#pragma once

#include <cstdint>
#include <cstring>

#include "Biquad.h"
#include "lanes/Lanes.h"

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

// The memories of two sections as (s1, s2, s1, s2), and back, each memory in
// one move: taken apart double by double they cost a move each. (By
// reference: a wide vector by value would change with the instruction set.)
[[gnu::always_inline]] inline void loadStatePairs(const BiquadState& low, const BiquadState& high,
                                                  simd::Double4& pairs) {
    simd::Double2 a;
    simd::Double2 b;
    std::memcpy(&a, &low, sizeof a);
    std::memcpy(&b, &high, sizeof b);
    pairs = __builtin_shufflevector(a, b, 0, 1, 2, 3);
}
[[gnu::always_inline]] inline void storeStateHalves(const simd::Double4& pairs, BiquadState& low,
                                                    BiquadState& high) {
    std::memcpy(static_cast<void*>(&low), &pairs, sizeof low);
    std::memcpy(static_cast<void*>(&high), reinterpret_cast<const unsigned char*>(&pairs) + sizeof low,
                sizeof high);
}

}  // namespace vsb
