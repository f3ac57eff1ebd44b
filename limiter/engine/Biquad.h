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

// The step of transposed direct form II (a0 = 1) on plain doubles or double
// lanes, in three phases, so that a step over several sections can issue
// each phase for all of them before the next: the output y = b0·x + s1, the
// products that wait on nothing but x, then the new memories
// s1 = (s2 + b1·x) − a1·y and s2 = b2·x − a2·y. (By reference: a wide vector
// passed by value would change the calling convention with the instruction set.)
// The coefficients may have types other than the values' D (one known by
// its type, such as a unit coefficient): each product need only give a D
// in the sum or difference that takes it.
template <class K, class D>
[[gnu::always_inline]] inline void biquadOutput(const K& b0, const D& x, const D& s1, D& y) {
    y = b0 * x + s1;
}
template <class K1, class K2, class D>
[[gnu::always_inline]] inline void biquadProducts(const K1& b1, const K2& b2, const D& x, const D& s2, D& withS2,
                                                  D& b2x) {
    withS2 = s2 + b1 * x;
    b2x = b2 * x;
}
template <class K, class D>
[[gnu::always_inline]] inline void biquadMemories(const K& a1, const K& a2, const D& y, const D& withS2,
                                                  const D& b2x, D& s1, D& s2) {
    s1 = withS2 - a1 * y;
    s2 = b2x - a2 * y;
}

// The whole step, for any coefficient record C with members b0..a2 of D or
// of such types.
template <class C, class D>
[[gnu::always_inline]] inline void biquadStep(const C& c, const D& x, D& s1, D& s2, D& y) {
    D withS2;
    D b2x;
    biquadOutput(c.b0, x, s1, y);
    biquadProducts(c.b1, c.b2, x, s2, withS2, b2x);
    biquadMemories(c.a1, c.a2, y, withS2, b2x, s1, s2);
}

inline double process(const BiquadCoefficients& c, BiquadState& s, double x) {
    double y;
    biquadStep(c, x, s.s1, s.s2, y);
    return y;
}

// One section on a float sample, its result rounded to float: the rounding
// point between cascaded sections (the lane kernels round alike).
inline float processToFloat(const BiquadCoefficients& c, BiquadState& s, float x) {
    return static_cast<float>(process(c, s, static_cast<double>(x)));
}

}  // namespace vsb
