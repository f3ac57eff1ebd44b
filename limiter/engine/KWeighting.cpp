/*
 * Computes both K-weighting sections for a given sample rate by the bilinear transform, each
 * divided through to a leading denominator coefficient of 1, as the biquad step expects.
 */
#include "KWeighting.h"

#include "EngineMath.h"

namespace vsb {

namespace {
// Shelf: π × 1681.974450955533 Hz, its Q and the high- and mid-band gains.
constexpr double kShelfWarp = 5284.078578647628;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfVh = 1.5848647011308556;
constexpr double kShelfVb = 1.2587209302325617;
// High pass: π × 38.13547087602444 Hz and its Q.
constexpr double kHighPassWarp = 119.8061151453059;
constexpr double kHighPassQ = 0.5003270373238773;
}  // namespace

void designKWeighting(double sampleRate, KWeightingCoefficients& stages) {
    {
        // Above about 3364 Hz sample rate the argument stays below π/2, so k is positive and a0
        // exceeds 1.
        const double k = math::tan(kShelfWarp / sampleRate);
        const double k2 = k * k;
        const double a0 = k2 + k / kShelfQ + 1.0;
        // At DC numerator and denominator both sum to 4·k2/a0, giving unity gain; at Nyquist the
        // gain is kShelfVh, about +4 dB.
        stages[0].b0 = (k2 + kShelfVb * k / kShelfQ + kShelfVh) / a0;
        stages[0].b1 = 2.0 * (k2 - kShelfVh) / a0;
        stages[0].b2 = (k2 - kShelfVb * k / kShelfQ + kShelfVh) / a0;
        stages[0].a1 = 2.0 * (k2 - 1.0) / a0;
        stages[0].a2 = (k2 - k / kShelfQ + 1.0) / a0;
    }
    {
        const double k = math::tan(kHighPassWarp / sampleRate);
        const double k2 = k * k;
        const double d = k2 + k / kHighPassQ + 1.0;
        // The numerator is the same at every rate and not divided by d; only the poles follow the
        // sample rate.
        stages[1].b0 = kHighPassB0;
        stages[1].b1 = kHighPassB1;
        stages[1].b2 = kHighPassB2;
        stages[1].a1 = 2.0 * (k2 - 1.0) / d;
        stages[1].a2 = (k2 - k / kHighPassQ + 1.0) / d;
    }
}

}  // namespace vsb
