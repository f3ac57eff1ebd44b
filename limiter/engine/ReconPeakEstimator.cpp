#include "ReconPeakEstimator.h"

#include <cmath>

#include "EngineMath.h"

namespace vsb {

namespace {

constexpr double kPi = 3.141592653589793;
// Centre of the interpolation filters: phase p lies 23 + p/4 samples back.
constexpr int32_t kCentreTap = 23;
constexpr double kPhaseStep = 0.25;
constexpr double kSincZero = 1e-12;
// Blackman window over the 48 taps.
constexpr double kWindowA0 = 0.42;
constexpr double kWindowA1 = 0.5;
constexpr double kWindowA2 = 0.08;
constexpr double kWindowSpan = kInterpolationTaps - 1;

}  // namespace

void ReconPeakEstimator::designTaps() {
    for (int32_t phase = 0; phase < kInterpolationPhases; ++phase) {
        const double offset = static_cast<double>(phase + 1) * kPhaseStep;
        float* const t = taps[phase];
        for (int32_t k = 0; k < kInterpolationTaps; ++k) {
            const double x = static_cast<double>(k - kCentreTap) - offset;
            const double sinc = std::fabs(x) < kSincZero ? 1.0 : math::sin(kPi * x) / (kPi * x);
            const double window = kWindowA0 - kWindowA1 * math::cos(2.0 * kPi * k / kWindowSpan) +
                                  kWindowA2 * math::cos(4.0 * kPi * k / kWindowSpan);
            t[k] = static_cast<float>(window * sinc);
        }
        // Unit gain at DC: every tap divided by the rounded sum of the stored taps.
        double sum = 0.0;
        for (int32_t k = 0; k < kInterpolationTaps; ++k) sum += static_cast<double>(t[k]);
        const float gain = static_cast<float>(sum);
        for (int32_t k = 0; k < kInterpolationTaps; ++k) t[k] = t[k] / gain;
    }
}

StereoSample ReconPeakEstimator::process(StereoSample x) {
    history[0][writePos] = x.left;
    history[1][writePos] = x.right;

    float peak[2] = {std::fabs(x.left), std::fabs(x.right)};
    for (int32_t c = 0; c < 2; ++c) {
        const float* const h = history[c];
        for (int32_t phase = 0; phase < kInterpolationPhases; ++phase) {
            const float* const t = taps[phase];
            float y = 0.0f;
            int32_t pos = writePos;
            for (int32_t k = 0; k < kInterpolationTaps; ++k) {
                const float product = t[k] * h[pos];
                y = y + product;
                pos = pos == 0 ? kInterpolationTaps - 1 : pos - 1;
            }
            const float magnitude = std::fabs(y);
            if (magnitude > peak[c]) peak[c] = magnitude;
        }
    }

    writePos = writePos == kInterpolationTaps - 1 ? 0 : writePos + 1;
    return {peak[0], peak[1]};
}

}  // namespace vsb
