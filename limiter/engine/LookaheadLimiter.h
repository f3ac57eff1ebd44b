// Stereo brickwall lookahead limiter: sliding-window maximum of the detector,
// one-pole attack/release gain, 192-sample delay and a safety clamp.
#pragma once

#include <cstdint>

#include "OnePole.h"
#include "Run.h"
#include "SlidingMaximum.h"

namespace vsb {

struct LookaheadLimiter {
    SlidingMaximum window[2];
    float delay[2][kLookaheadSamples] = {};
    float gain[2] = {1.0f, 1.0f};
    int32_t delayPos = 0;
    float gainReduction = 0.0f;

    // n consecutive samples (1 ≤ n ≤ kRunSamples) with threshold T,
    // release r, attack a and stereo link λ (0..1): the outputs and each
    // sample's gain reduction. `out` and `gainReductions` may not alias the inputs.
    void processRun(const StereoRun& audio, const StereoRun& detector, int32_t n, float threshold,
                      float release, float attack, float link, StereoRun& out, float* gainReductions);

    // The stages of processRun for callers that interleave several
    // limiters: window maxima to gain targets, then (after smoothGain over the
    // run, which the caller stores in `gain`) the delay and safety clamp. They
    // run on `count` limiters (at most kLimitersPerCall) over runs of
    // the same length in one call, limiter k with the k-th detector,
    // threshold, audio and results: a run's set-up is paid once, not per
    // limiter. gainTargetsOf leaves the targets of limiter k unwritten where
    // every one of them is 1, and sets bit k of its result for it.
    // applyGainsOf writes limiter k's gain reductions from gainReductions +
    // k·kRunSamples on; without gains (nullptr) it takes each
    // limiter's `gain` as its smoothed gain at every sample of the run.
    static uint32_t gainTargetsOf(LookaheadLimiter* limiters, int32_t count, const StereoRun* detectors, int32_t n,
                                  const float* thresholds, float link, StereoRun* targets);
    static void applyGainsOf(LookaheadLimiter* limiters, int32_t count, const StereoRun* audio,
                             const StereoRun* gains, int32_t n, const float* thresholds, float link,
                             StereoRun* out, float* gainReductions);

#if defined(__arm__)
    // The same with NEON lanes, for the CPUs that have them.
    void processRunNeon(const StereoRun& audio, const StereoRun& detector, int32_t n, float threshold,
                        float release, float attack, float link, StereoRun& out, float* gainReductions);
    static uint32_t gainTargetsOfNeon(LookaheadLimiter* limiters, int32_t count, const StereoRun* detectors,
                                      int32_t n, const float* thresholds, float link, StereoRun* targets);
    static void applyGainsOfNeon(LookaheadLimiter* limiters, int32_t count, const StereoRun* audio,
                                 const StereoRun* gains, int32_t n, const float* thresholds, float link,
                                 StereoRun* out, float* gainReductions);
#endif
};

constexpr int32_t kLimitersPerCall = 8;

// The smoothed gain after one step towards `target` (stepSmoothedGain).
inline float smoothGain(float gain, float target, float attack, float release) {
    stepSmoothedGain(gain, target, attack, release);
    return gain;
}

}  // namespace vsb
