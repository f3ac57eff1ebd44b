// The biquad step of Biquad.h on a left/right pair in two double lanes: the
// same operations in the same order per lane, so each lane gives the bits of
// the scalar step with that channel's state.
#pragma once

#include "Biquad.h"
#include "SimdLanes.h"

namespace vsb {

struct StereoBiquadCoefficients {
    simd::Double2 b0, b1, b2, a1, a2;

    static StereoBiquadCoefficients from(const BiquadCoefficients& c) {
        return {simd::Double2{c.b0, c.b0}, simd::Double2{c.b1, c.b1}, simd::Double2{c.b2, c.b2},
                simd::Double2{c.a1, c.a1}, simd::Double2{c.a2, c.a2}};
    }
};

struct StereoBiquadState {
    simd::Double2 s1, s2;

    static StereoBiquadState from(const BiquadState& left, const BiquadState& right) {
        return {simd::Double2{left.s1, right.s1}, simd::Double2{left.s2, right.s2}};
    }

    void storeTo(BiquadState& left, BiquadState& right) const {
        left = {s1[0], s2[0]};
        right = {s1[1], s2[1]};
    }
};

inline simd::Double2 process(const StereoBiquadCoefficients& c, StereoBiquadState& s, simd::Double2 x) {
    const simd::Double2 y = c.b0 * x + s.s1;
    s.s1 = s.s2 + c.b1 * x - c.a1 * y;
    s.s2 = c.b2 * x - c.a2 * y;
    return y;
}

// One section with its result rounded to float (and held widened again).
inline simd::Double2 processToFloat(const StereoBiquadCoefficients& c, StereoBiquadState& s, simd::Double2 x) {
    return simd::roundToFloat(process(c, s, x));
}

}  // namespace vsb
