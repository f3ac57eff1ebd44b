// Reconstructed (inter-sample) peak estimate: the newest sample's magnitude and
// three points interpolated between samples by 48-tap windowed-sinc filters.
#pragma once

#include <cstdint>

#include "LookaheadLimiter.h"

namespace vsb {

constexpr int32_t kInterpolationPhases = 3;
constexpr int32_t kInterpolationTaps = 48;

struct ReconPeakEstimator {
    float taps[kInterpolationPhases][kInterpolationTaps] = {};
    float history[2][kInterpolationTaps] = {};
    int32_t writePos = 0;

    // Designs the interpolation filters (each phase with unit gain at DC).
    void designTaps();
    StereoSample process(StereoSample x);
};

}  // namespace vsb
