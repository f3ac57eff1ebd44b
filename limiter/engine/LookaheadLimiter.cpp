#include "LookaheadLimiter.h"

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
    const float kL = targetL < gain[0] ? attack : release;
    const float kR = targetR < gain[1] ? attack : release;
    gain[0] = gain[0] + kL * (targetL - gain[0]);
    gain[1] = gain[1] + kR * (targetR - gain[1]);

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

// The same steps as process, each over the whole run: only the gain smoothing
// is a recurrence, everything else is independent per sample.
void LookaheadLimiter::processBlock(const StereoBlock& audio, const StereoBlock& detector, int32_t n,
                                    float threshold, float release, float attack, float link, StereoBlock& out,
                                    float* gainReductions) {
    float maxL[kSlidingMaximumBlock];
    float maxR[kSlidingMaximumBlock];
    window[0].processBlock(detector.left, n, maxL);
    window[1].processBlock(detector.right, n, maxR);

    float targetL[kSlidingMaximumBlock];
    float targetR[kSlidingMaximumBlock];
    for (int32_t i = 0; i < n; ++i) {
        const float maxBoth = std::max(maxL[i], maxR[i]);
        const float linkedL = maxL[i] + link * (maxBoth - maxL[i]);
        const float linkedR = maxR[i] + link * (maxBoth - maxR[i]);
        targetL[i] = std::min(threshold / std::max(linkedL, kDivisorFloor), 1.0f);
        targetR[i] = std::min(threshold / std::max(linkedR, kDivisorFloor), 1.0f);
    }

    float gainL[kSlidingMaximumBlock];
    float gainR[kSlidingMaximumBlock];
    float gL = gain[0];
    float gR = gain[1];
    for (int32_t i = 0; i < n; ++i) {
        const float kL = targetL[i] < gL ? attack : release;
        const float kR = targetR[i] < gR ? attack : release;
        gL = gL + kL * (targetL[i] - gL);
        gR = gR + kR * (targetR[i] - gR);
        gainL[i] = gL;
        gainR[i] = gR;
    }
    gain[0] = gL;
    gain[1] = gR;

    // The delay line in at most two straight runs.
    float delayedL[kSlidingMaximumBlock];
    float delayedR[kSlidingMaximumBlock];
    const int32_t first = std::min(n, kLookaheadSamples - delayPos);
    std::copy(delay[0] + delayPos, delay[0] + delayPos + first, delayedL);
    std::copy(delay[1] + delayPos, delay[1] + delayPos + first, delayedR);
    std::copy(audio.left, audio.left + first, delay[0] + delayPos);
    std::copy(audio.right, audio.right + first, delay[1] + delayPos);
    const int32_t second = n - first;
    std::copy(delay[0], delay[0] + second, delayedL + first);
    std::copy(delay[1], delay[1] + second, delayedR + first);
    std::copy(audio.left + first, audio.left + n, delay[0]);
    std::copy(audio.right + first, audio.right + n, delay[1]);
    delayPos = second > 0 ? second : delayPos + first;
    if (delayPos == kLookaheadSamples) delayPos = 0;

    for (int32_t i = 0; i < n; ++i) {
        const float clampL = threshold / atLeastFloor(std::fabs(delayedL[i]));
        const float clampR = threshold / atLeastFloor(std::fabs(delayedR[i]));
        const float clampMin = std::min(clampL, clampR);
        const float linkedClampL = std::max(clampL + link * (clampMin - clampL), clampMin);
        const float linkedClampR = std::max(clampR + link * (clampMin - clampR), clampMin);
        const float appliedL = std::min(gainL[i], linkedClampL);
        const float appliedR = std::min(gainR[i], linkedClampR);
        gainReductions[i] = 1.0f - std::min(appliedL, appliedR);
        out.left[i] = delayedL[i] * appliedL;
        out.right[i] = delayedR[i] * appliedR;
    }
    gainReduction = gainReductions[n - 1];
}

void LookaheadLimiter::clear() {
    for (SlidingMaximum& w : window) w.clear();
    for (auto& channel : delay) std::fill(std::begin(channel), std::end(channel), 0.0f);
    gain[0] = 1.0f;
    gain[1] = 1.0f;
    delayPos = 0;
    gainReduction = 0.0f;
}

}  // namespace vsb
