#include "Crossover.h"

#include <cmath>

#include "EngineMath.h"

namespace vsb {

namespace {
constexpr float kCrossoverMaxFraction = 0.45f;  // of fs: keeps tan() away from its pole
constexpr float kCrossoverMinHz = 10.0f;
constexpr double kSqrt2 = 1.4142135623730951;
}  // namespace

CrossoverStage designCrossover(float frequencyHz, float sampleRate) {
    // fmin lets the number win over a NaN frequency.
    float f = std::fmin(frequencyHz, kCrossoverMaxFraction * sampleRate);
    f = std::fmax(f, kCrossoverMinHz);

    const double k = math::tan(static_cast<double>(f) * math::kPi / static_cast<double>(sampleRate));
    const double k2 = k * k;
    const double n = 1.0 / (1.0 + kSqrt2 * k + k2);
    const double a1 = 2.0 * (k2 - 1.0) * n;
    const double a2 = (1.0 - kSqrt2 * k + k2) * n;

    CrossoverStage stage;
    stage.lowpass = {k2 * n, 2.0 * k2 * n, k2 * n, a1, a2};
    stage.highpass = {n, -2.0 * n, n, a1, a2};
    stage.allpass = {a2, a1, 1.0, a1, a2};
    return stage;
}

}  // namespace vsb
