// Reconstructed (inter-sample) peak estimate: the newest sample's magnitude and
// three points interpolated between samples by 48-tap windowed-sinc filters.
#pragma once

#include <cstdint>

#include "LookaheadLimiter.h"

namespace vsb {

constexpr int32_t kInterpolationPhases = 3;
constexpr int32_t kInterpolationTaps = 48;
// Longest run that processBlock takes at once.
constexpr int32_t kReconBlockSamples = 64;

struct ReconPeakEstimator {
    float taps[kInterpolationPhases][kInterpolationTaps] = {};
    // The last 48 input samples per channel in a straight line, oldest first:
    // a block run reads its past as one piece and leaves it with one copy.
    float history[2][kInterpolationTaps] = {};

    // Designs the interpolation filters (each phase with unit gain at DC).
    void designTaps();

    // One stereo sample: the reference form of the estimate.
    StereoSample process(StereoSample x);

    // n consecutive samples (1 ≤ n ≤ kReconBlockSamples) at once, with the
    // results of n calls of process.
    void processBlock(const float* left, const float* right, int32_t n, float* peakLeft, float* peakRight);
};

}  // namespace vsb
