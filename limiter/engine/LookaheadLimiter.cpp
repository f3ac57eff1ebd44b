#include "LookaheadLimiter.h"

#include "SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vsb {

namespace {

// Floor of every divisor: a silent detector or sample never divides by zero.
constexpr float kDivisorFloor = 1e-12f;

inline float atLeastFloor(float x) { return x < kDivisorFloor ? kDivisorFloor : x; }

}  // namespace

StereoSample LookaheadLimiter::process(StereoSample audio, StereoSample detector, float threshold,
                                       float release, float attack, float link) {
    const float maxL = window[0].process(detector.left);
    const float maxR = window[1].process(detector.right);

    // Stereo link: pull each channel's maximum towards the larger one.
    const float maxBoth = std::max(maxL, maxR);
    const float linkedL = maxL + link * (maxBoth - maxL);
    const float linkedR = maxR + link * (maxBoth - maxR);

    const float targetL = std::min(threshold / std::max(linkedL, kDivisorFloor), 1.0f);
    const float targetR = std::min(threshold / std::max(linkedR, kDivisorFloor), 1.0f);
    gain[0] = smoothGain(gain[0], targetL, attack, release);
    gain[1] = smoothGain(gain[1], targetR, attack, release);

    const float delayedL = delay[0][delayPos];
    const float delayedR = delay[1][delayPos];
    delay[0][delayPos] = audio.left;
    delay[1][delayPos] = audio.right;

    // Safety clamp: the gain that puts each delayed sample exactly on the threshold.
    const float clampL = threshold / atLeastFloor(std::fabs(delayedL));
    const float clampR = threshold / atLeastFloor(std::fabs(delayedR));
    const float clampMin = std::min(clampL, clampR);
    // The linked clamp lies between clampMin and the channel's own clamp. When one
    // channel is near silence its clamp is huge and c + λ·(min − c) cancels to 0
    // in float; the lower bound keeps that channel on the shared gain instead.
    const float linkedClampL = std::max(clampL + link * (clampMin - clampL), clampMin);
    const float linkedClampR = std::max(clampR + link * (clampMin - clampR), clampMin);

    const float appliedL = std::min(gain[0], linkedClampL);
    const float appliedR = std::min(gain[1], linkedClampR);

    delayPos = delayPos == kLookaheadSamples - 1 ? 0 : delayPos + 1;
    gainReduction = 1.0f - std::min(appliedL, appliedR);
    return {delayedL * appliedL, delayedR * appliedR};
}

}  // namespace vsb

namespace vsb {

VSB_WIDE_KERNEL
void LookaheadLimiter::gainTargets(const StereoBlock& detector, int32_t n, float threshold, float link,
                                   StereoBlock& targets) {
    float maxL[kSlidingMaximumBlock];
    float maxR[kSlidingMaximumBlock];
    SlidingMaximum::processBlockPair(window[0], window[1], detector.left, detector.right, n, maxL, maxR);
    for (int32_t i = 0; i < n; ++i) {
        const float maxBoth = std::max(maxL[i], maxR[i]);
        const float linkedL = maxL[i] + link * (maxBoth - maxL[i]);
        const float linkedR = maxR[i] + link * (maxBoth - maxR[i]);
        targets.left[i] = std::min(threshold / std::max(linkedL, kDivisorFloor), 1.0f);
        targets.right[i] = std::min(threshold / std::max(linkedR, kDivisorFloor), 1.0f);
    }
}

VSB_WIDE_KERNEL
void LookaheadLimiter::applyGains(const StereoBlock& audio, const StereoBlock& gains, int32_t n, float threshold,
                                  float link, StereoBlock& out, float* gainReductions) {
    // The delay line in at most two straight runs, read and refilled in place.
    const auto run = [&](int32_t from, int32_t to, int32_t slot) {
        float* const lineL = delay[0] + slot - from;
        float* const lineR = delay[1] + slot - from;
        for (int32_t i = from; i < to; ++i) {
            const float delayedL = lineL[i];
            const float delayedR = lineR[i];
            lineL[i] = audio.left[i];
            lineR[i] = audio.right[i];
            const float clampL = threshold / atLeastFloor(std::fabs(delayedL));
            const float clampR = threshold / atLeastFloor(std::fabs(delayedR));
            const float clampMin = std::min(clampL, clampR);
            const float linkedClampL = std::max(clampL + link * (clampMin - clampL), clampMin);
            const float linkedClampR = std::max(clampR + link * (clampMin - clampR), clampMin);
            const float appliedL = std::min(gains.left[i], linkedClampL);
            const float appliedR = std::min(gains.right[i], linkedClampR);
            gainReductions[i] = 1.0f - std::min(appliedL, appliedR);
            out.left[i] = delayedL * appliedL;
            out.right[i] = delayedR * appliedR;
        }
    };
    const int32_t first = std::min(n, kLookaheadSamples - delayPos);
    run(0, first, delayPos);
    run(first, n, 0);
    const int32_t second = n - first;
    delayPos = second > 0 ? second : delayPos + first;
    if (delayPos == kLookaheadSamples) delayPos = 0;

    gainReduction = gainReductions[n - 1];
}

// The same steps as process, each over the whole run: only the gain smoothing
// is a recurrence, everything else is independent per sample. Defined after
// the kernels it calls, as clang takes a function with variants only before
// its first use.
VSB_WIDE_KERNEL
void LookaheadLimiter::processBlock(const StereoBlock& audio, const StereoBlock& detector, int32_t n,
                                    float threshold, float release, float attack, float link, StereoBlock& out,
                                    float* gainReductions) {
    StereoBlock targets;
    gainTargets(detector, n, threshold, link, targets);
    StereoBlock gains;
    float gL = gain[0];
    float gR = gain[1];
    for (int32_t i = 0; i < n; ++i) {
        gL = smoothGain(gL, targets.left[i], attack, release);
        gR = smoothGain(gR, targets.right[i], attack, release);
        gains.left[i] = gL;
        gains.right[i] = gR;
    }
    gain[0] = gL;
    gain[1] = gR;
    applyGains(audio, gains, n, threshold, link, out, gainReductions);
}

}  // namespace vsb
