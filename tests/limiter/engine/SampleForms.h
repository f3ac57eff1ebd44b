// Per-sample forms of the engine's stages, written plainly, one sample at a
// time: the tests hold the engine's run kernels against them. They are not
// part of the engine: the plug-in never runs them.
#pragma once

#include <cstdint>

#include "LimiterEngine.h"
#include "LookaheadLimiter.h"
#include "ReconPeakEstimator.h"
#include "SlidingMaximum.h"

namespace vsbtest {

using vsb::StereoRun;
using vsb::StereoSample;

// Pushes d and returns the largest value of the window.
float process(vsb::SlidingMaximum& window, float d);

// Pushes d[0..n) (values as the limiter's detectors: no NaN, nothing below
// +0) through the engine's window kernel and writes the maximum after each push.
void processRun(vsb::SlidingMaximum& window, const float* d, int32_t n, float* maxima);

// One stereo sample through the limiter: threshold T, release r, attack a,
// stereo link λ (0..1).
StereoSample process(vsb::LookaheadLimiter& limiter, StereoSample audio, StereoSample detector, float threshold,
                     float release, float attack, float link);

// The limiter's run stages alone, as the band loop drives them: window
// maxima to gain targets, then (after the caller's gain smoothing, stored in
// `gain`) the delay and safety clamp.
void gainTargets(vsb::LookaheadLimiter& limiter, const StereoRun& detector, int32_t n, float threshold,
                 float link, StereoRun& targets);
void applyGains(vsb::LookaheadLimiter& limiter, const StereoRun& audio, const StereoRun& gains, int32_t n,
                float threshold, float link, StereoRun& out, float* gainReductions);

// One stereo sample's reconstructed peaks.
StereoSample process(vsb::ReconPeakEstimator& estimator, StereoSample x);

struct BandSamples {
    float left[vsb::kNumBands];
    float right[vsb::kNumBands];
};

// One stereo sample through the band split.
BandSamples splitBands(vsb::LimiterEngine& engine, float left, float right);

// One step of the drive, auto-mix, bypass and gain-match ramps.
void advanceRamps(vsb::LimiterEngine& engine);
// Samples [from, to) of a run through the engine's ramp kernels.
void advanceRampsRun(vsb::LimiterEngine& engine, int32_t from, int32_t to, vsb::RunRamps& ramps);

// The sanitised input pair; feeds the input measurements and peak holds.
StereoSample conditionInput(vsb::LimiterEngine& engine, float inL, float inR);

// The output measurements and meter holds over a run, and the input
// measurements of the dry samples [inputFrom, n) beside them, taken in at once.
void measureRunBlock(vsb::LimiterEngine& engine, const StereoRun& dry, int32_t inputFrom, const float* outL,
                     const float* outR, const StereoRun& recon, const float* finalGainReductions, int32_t n);

}  // namespace vsbtest
