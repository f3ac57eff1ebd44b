// Second-order section: coefficients apart from state, one step operation.
#pragma once

namespace vsb {

struct BiquadCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

struct BiquadState {
    double s1 = 0.0;
    double s2 = 0.0;
};

// Transposed direct form II, a0 = 1.
inline double process(const BiquadCoefficients& c, BiquadState& s, double x) {
    const double y = c.b0 * x + s.s1;
    s.s1 = s.s2 + c.b1 * x - c.a1 * y;
    s.s2 = c.b2 * x - c.a2 * y;
    return y;
}

// One section on a float sample, its result rounded to float: the rounding
// point between cascaded sections.
inline float processToFloat(const BiquadCoefficients& c, BiquadState& s, float x) {
    return static_cast<float>(process(c, s, static_cast<double>(x)));
}

}  // namespace vsb
