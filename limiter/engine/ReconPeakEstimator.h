// Reconstructed (inter-sample) peak estimate: the newest sample's magnitude and
// three points interpolated between samples by 48-tap windowed-sinc filters.
#pragma once

#include <cstdint>

#include "Run.h"

namespace vsb {

constexpr int32_t kInterpolationPhases = 3;
constexpr int32_t kInterpolationTaps = 48;
// Distance between the two places of a sample in the line: at least the 47
// samples before a longest run plus the run, so that both fit in one piece.
constexpr int32_t kReconRingSamples = 128;
// Floats past the line's second half that the last vector of a run may read
// (vectors of up to eight lanes); they stay zero.
constexpr int32_t kReconLineSlack = 7;

struct ReconPeakEstimator {
    float taps[kInterpolationPhases][kInterpolationTaps] = {};
    // Per channel the input as a ring written twice over: each sample at its
    // place in the ring and again kReconRingSamples later. Wherever the ring
    // stands, the newest samples and their 47 predecessors thus lie in one
    // straight piece, so a run copies only itself in; and the places depend
    // on the samples seen only, not on how they came in.
    float line[2][2 * kReconRingSamples + kReconLineSlack] = {};
    // Where the next sample goes in the first half.
    int32_t next = 0;

    // Designs the interpolation filters (each phase with unit gain at DC).
    void designTaps();

    // n consecutive samples (1 ≤ n ≤ kRunSamples): per sample the
    // larger of its magnitude and those of the three interpolated points
    // before it, each the sum over k = 0..47 in order of tap·sample.
    void processRun(const float* left, const float* right, int32_t n, float* peakLeft, float* peakRight);
#if defined(__arm__)
    // The same with NEON lanes, for the CPUs that have them.
    void processRunNeon(const float* left, const float* right, int32_t n, float* peakLeft, float* peakRight);
#endif
};

}  // namespace vsb
