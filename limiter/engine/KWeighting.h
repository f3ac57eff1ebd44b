// The two-stage loudness weighting of ITU-R BS.1770 (high shelf, then high
// pass), designed for the working rate and run on one channel.
#pragma once

#include "Biquad.h"

namespace vsb {

constexpr int kKWeightingStageCount = 2;

using KWeightingCoefficients = BiquadCoefficients[kKWeightingStageCount];
using KWeightingState = BiquadState[kKWeightingStageCount];

void designKWeighting(double sampleRate, KWeightingCoefficients& stages);

// The high pass's numerator is fixed by its design: b0 = b2 = 1, b1 = −2.
constexpr double kHighPassB0 = 1.0;
constexpr double kHighPassB1 = -2.0;
constexpr double kHighPassB2 = 1.0;

// A coefficient of 1 in a biquad step (biquadStep takes any coefficient
// type): its products are the values themselves, exactly, so a kernel that
// knows the high pass's b0 and b2 skips their multiplications.
struct UnitCoefficient {};
template <class D>
[[gnu::always_inline]] inline const D& operator*(UnitCoefficient, const D& x) {
    return x;
}
static_assert(kHighPassB0 == 1.0 && kHighPassB2 == 1.0, "the unit coefficients of the high pass");

// The high pass's b1 = −2 in a biquad step: its product −2·x is −(x + x),
// exactly, and a sum with it, s + (−(x + x)), is the subtraction s − (x + x),
// which rounds as that sum: the same bits from two additions, with no
// register held for the coefficient.
struct MinusTwoCoefficient {};
template <class D>
struct Negated {
    D value;
};
template <class D>
[[gnu::always_inline]] inline Negated<D> operator*(MinusTwoCoefficient, const D& x) {
    return {x + x};
}
template <class D>
[[gnu::always_inline]] inline D operator+(const D& s, const Negated<D>& v) {
    return s - v.value;
}
static_assert(kHighPassB1 == -2.0, "the doubled coefficient of the high pass");

// Both stages, the high pass with its unit coefficients known.
struct KnownKWeightingStages {
    struct HighPass {
        UnitCoefficient b0;
        double b1;
        UnitCoefficient b2;
        double a1, a2;
    };
    BiquadCoefficients shelf;
    HighPass highPass;

    static KnownKWeightingStages of(const KWeightingCoefficients& c) {
        return {c[0], {{}, c[1].b1, {}, c[1].a1, c[1].a2}};
    }
};

// kWeight with the stages so known: the same bits.
inline float kWeight(const KnownKWeightingStages& c, KWeightingState& s, float x) {
    const float shelved = processToFloat(c.shelf, s[0], x);
    double y;
    biquadStep(c.highPass, static_cast<double>(shelved), s[1].s1, s[1].s2, y);
    return static_cast<float>(y);
}

// One sample through both stages; each stage's output is rounded to float.
inline float kWeight(const KWeightingCoefficients& c, KWeightingState& s, float x) {
    return processToFloat(c[1], s[1], processToFloat(c[0], s[0], x));
}

}  // namespace vsb
