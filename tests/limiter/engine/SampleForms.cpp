#include "SampleForms.h"

#include <algorithm>
#include <cmath>

#include "Biquad.h"
#include "PeakHold.h"
#include "Ramp.h"

namespace vsbtest {

using namespace vsb;

namespace {

constexpr int32_t kSlotMask = kSlidingMaximumCapacity - 1;

int32_t nextSlot(int32_t i) { return (i + 1) & kSlotMask; }
int32_t previousSlot(int32_t i) { return (i - 1) & kSlotMask; }

// Floor of every divisor of the limiter.
constexpr float kDivisorFloor = 1e-12f;

// First compensation-allpass state of each band 0..2 in allpassState.
constexpr int32_t kAllpassOffset[kNumCrossovers - 1] = {0, 3, 5};

}  // namespace

float process(SlidingMaximum& window, float d) {
    SlidingMaximum& w = window;
    w.catchUp();
    // Entries older than the window (the new sample plus the 192 before it) leave first.
    while (w.head != w.tail && w.time[w.head] + kLookaheadSamples < w.clock) w.head = nextSlot(w.head);

    // Entries not larger than d can never be the maximum again.
    while (w.tail != w.head && w.value[previousSlot(w.tail)] <= d) w.tail = previousSlot(w.tail);

    w.value[w.tail] = d;
    w.time[w.tail] = w.clock;
    w.clock = w.clock + 1;
    w.tail = nextSlot(w.tail);
    return w.value[w.head];
}

void processRun(SlidingMaximum& window, const float* d, int32_t n, float* maxima) {
    // The engine slides windows in pairs; each window's lanes are its own.
    SlidingMaximum other;
    float otherMaxima[kRunSamples];
    SlidingMaximum::slidePair(window, other, d, d, n, maxima, otherMaxima);
}

StereoSample process(LookaheadLimiter& limiter, StereoSample audio, StereoSample detector, float threshold,
                     float release, float attack, float link) {
    LookaheadLimiter& l = limiter;
    const float maxL = process(l.window[0], detector.left);
    const float maxR = process(l.window[1], detector.right);

    // Stereo link: pull each channel's maximum towards the larger one.
    const float maxBoth = std::max(maxL, maxR);
    const float linkedL = maxL + link * (maxBoth - maxL);
    const float linkedR = maxR + link * (maxBoth - maxR);

    const float targetL = std::min(threshold / std::max(linkedL, kDivisorFloor), 1.0f);
    const float targetR = std::min(threshold / std::max(linkedR, kDivisorFloor), 1.0f);
    l.gain[0] = smoothGain(l.gain[0], targetL, attack, release);
    l.gain[1] = smoothGain(l.gain[1], targetR, attack, release);

    const float delayedL = l.delay[0][l.delayPos];
    const float delayedR = l.delay[1][l.delayPos];
    l.delay[0][l.delayPos] = audio.left;
    l.delay[1][l.delayPos] = audio.right;

    // Safety clamp: the gain that puts each delayed sample exactly on the threshold.
    const float clampL = threshold / std::max(std::fabs(delayedL), kDivisorFloor);
    const float clampR = threshold / std::max(std::fabs(delayedR), kDivisorFloor);
    const float clampMin = std::min(clampL, clampR);
    // The linked clamp lies between clampMin and the channel's own clamp. When one
    // channel is near silence its clamp is huge and c + λ·(min − c) cancels to 0
    // in float; the lower bound keeps that channel on the shared gain instead.
    const float linkedClampL = std::max(clampL + link * (clampMin - clampL), clampMin);
    const float linkedClampR = std::max(clampR + link * (clampMin - clampR), clampMin);

    const float appliedL = std::min(l.gain[0], linkedClampL);
    const float appliedR = std::min(l.gain[1], linkedClampR);

    l.delayPos = l.delayPos == kLookaheadSamples - 1 ? 0 : l.delayPos + 1;
    l.gainReduction = 1.0f - std::min(appliedL, appliedR);
    return {delayedL * appliedL, delayedR * appliedR};
}

void gainTargets(LookaheadLimiter& limiter, const StereoRun& detector, int32_t n, float threshold, float link,
                 StereoRun& targets) {
    if (LookaheadLimiter::gainTargetsOf(&limiter, 1, &detector, n, &threshold, link, &targets) != 0) {
        std::fill_n(targets.left, n, 1.0f);
        std::fill_n(targets.right, n, 1.0f);
    }
}

void applyGains(LookaheadLimiter& limiter, const StereoRun& audio, const StereoRun& gains, int32_t n,
                float threshold, float link, StereoRun& out, float* gainReductions) {
    LookaheadLimiter::applyGainsOf(&limiter, 1, &audio, &gains, n, &threshold, link, &out, gainReductions);
}

StereoSample process(ReconPeakEstimator& estimator, StereoSample x) {
    ReconPeakEstimator& e = estimator;
    const float input[2] = {x.left, x.right};
    float peak[2] = {std::fabs(x.left), std::fabs(x.right)};
    for (int32_t c = 0; c < 2; ++c) {
        float* const h = e.line[c];
        h[e.next] = input[c];
        h[e.next + kReconRingSamples] = input[c];
        // The copy in the second half has its 47 predecessors right before it.
        const float* const newest = h + e.next + kReconRingSamples;
        for (int32_t phase = 0; phase < kInterpolationPhases; ++phase) {
            const float* const t = e.taps[phase];
            float y = 0.0f;
            for (int32_t k = 0; k < kInterpolationTaps; ++k) {
                const float product = t[k] * newest[-k];
                y = y + product;
            }
            const float magnitude = std::fabs(y);
            if (magnitude > peak[c]) peak[c] = magnitude;
        }
    }
    e.next = e.next + 1 == kReconRingSamples ? 0 : e.next + 1;
    return {peak[0], peak[1]};
}

BandSamples splitBands(LimiterEngine& engine, float left, float right) {
    BandSamples out;
    const float input[2] = {left, right};
    float* bands[2] = {out.left, out.right};

    for (int c = 0; c < 2; ++c) {
        float v = input[c];
        for (int k = 0; k < kNumCrossovers; ++k) {
            const CrossoverStage& stage = engine.crossoverCoef[k];
            BiquadState* state = engine.crossoverState[c][k];

            // Linkwitz–Riley: each branch is its Butterworth section twice.
            const float low = processToFloat(stage.lowpass, state[1], processToFloat(stage.lowpass, state[0], v));
            const float high =
                processToFloat(stage.highpass, state[3], processToFloat(stage.highpass, state[2], v));

            // Every band passes the allpasses of the crossovers it did not go
            // through, so all five bands share the same phase.
            float band = low;
            int32_t ap = k < kNumCrossovers - 1 ? kAllpassOffset[k] : 0;
            for (int j = k + 1; j < kNumCrossovers; ++j)
                band = processToFloat(engine.crossoverCoef[j].allpass, engine.allpassState[c][ap++], band);
            bands[c][k] = band;
            v = high;
        }
        bands[c][kNumCrossovers] = v;
    }
    return out;
}

void advanceRamps(LimiterEngine& engine) {
    LimiterEngine& e = engine;
    const float a = e.smoothCoef;
    e.autoMix = rampStep(e.autoMix, e.autoTarget, a);
    e.driveGain = rampStep(e.driveGain, e.inputGainLin * e.autoDriveLin, a);
    e.bypassMix = rampStep(e.bypassMix, e.settings.bypass ? 1.0f : 0.0f, a);
    e.gainMatchMix = rampStep(e.gainMatchMix, e.settings.gainMatch ? 1.0f : 0.0f, a);
}

void advanceRampsRun(LimiterEngine& engine, int32_t from, int32_t to, RunRamps& ramps) {
    engine.advanceControlRamps(from, to, ramps);
    engine.advanceMixRamps(from, to, ramps);
}

StereoSample conditionInput(LimiterEngine& engine, float inL, float inR) {
    const StereoSample x{sanitiseInput(inL), sanitiseInput(inR)};
    engine.measureInputSample(x.left, x.right);
    return x;
}

void measureRunBlock(LimiterEngine& engine, const StereoRun& dry, int32_t inputFrom, const float* outL,
                     const float* outR, const StereoRun& recon, const float* finalGainReductions, int32_t n) {
    engine.catchUpMeasurements();
    // Output samples without their input sample go first, alone.
    const int32_t bothFrom = std::min(inputFrom, n);
    for (int32_t i = 0; i < bothFrom; ++i)
        engine.measureOutputSample(outL[i], outR[i], recon.left[i], recon.right[i], finalGainReductions[i]);
    if (bothFrom == n) return;

    // The rest as a run of its own, taken in at once. The batch's slots are
    // scratch: they keep what they held, so engines compare whole.
    const int32_t count = n - bothFrom;
    StereoRun restDry;
    StereoRun restOut;
    StereoRun restRecon;
    float restReductions[kRunSamples];
    for (int32_t i = 0; i < count; ++i) {
        restDry.left[i] = dry.left[bothFrom + i];
        restDry.right[i] = dry.right[bothFrom + i];
        restOut.left[i] = outL[bothFrom + i];
        restOut.right[i] = outR[bothFrom + i];
        restRecon.left[i] = recon.left[bothFrom + i];
        restRecon.right[i] = recon.right[bothFrom + i];
        restReductions[i] = finalGainReductions[bothFrom + i];
    }
    const PendingMeasurements kept = engine.pendingMeasurements;
    engine.deferRunMeasurements(restDry, restOut.left, restOut.right, restRecon, restReductions, count);
    engine.catchUpMeasurements();
    engine.pendingMeasurements = kept;
}

}  // namespace vsbtest
