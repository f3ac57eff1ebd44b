#include "LookaheadLimiter.h"

#include <algorithm>
#include <cmath>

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
