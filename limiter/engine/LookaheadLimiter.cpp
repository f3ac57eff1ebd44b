#include "LookaheadLimiter.h"

#include "lanes/Lanes.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace vsb {

namespace {

// Floor of every divisor: a silent detector or sample never divides by zero.
constexpr float kDivisorFloor = 1e-12f;

}  // namespace


namespace {


// The block kernels take eight samples at a time in lanes and the rest of a
// run one by one, both through the same lane-generic steps below, each the
// operation of process in the same order.
using simd::Float8;
using simd::Int8;
constexpr int32_t kLaneSamples = 8;

using simd::store8;

// The lane load as a value, for the lane-generic steps.
inline Float8 load8(const float* p) {
    Float8 v;
    simd::load8(p, v);
    return v;
}

inline bool allLanes(Int8 mask) {
    const simd::Int4 low = __builtin_shufflevector(mask, mask, 0, 1, 2, 3);
    const simd::Int4 high = __builtin_shufflevector(mask, mask, 4, 5, 6, 7);
    return simd::laneBits4(low & high) == 0xf;
}

inline bool sameBits(Float8 a, Float8 b) {
    Int8 bitsA;
    Int8 bitsB;
    std::memcpy(&bitsA, &a, sizeof bitsA);
    std::memcpy(&bitsB, &b, sizeof bitsB);
    return allLanes(bitsA == bitsB);
}

// x in every lane. The helper is compiled for the baseline instruction set
// before it is inlined into a wide kernel, where eight lanes built at once
// become single inserts: four lanes, then both halves from them, take two
// shuffles on every target.
template <typename V>
inline V splat(float x) {
    if constexpr (std::is_same_v<V, float>) {
        return x;
    } else {
        const simd::Float4 four = simd::broadcast4(x);
        return __builtin_shufflevector(four, four, 0, 1, 2, 3, 0, 1, 2, 3);
    }
}

inline float absOf(float x) { return std::fabs(x); }
inline Float8 absOf(Float8 x) {
    simd::clearSigns<Int8>(x);
    return x;
}

template <typename V>
struct Limits {
    V threshold;
    V link;
    V floor = splat<V>(kDivisorFloor);
    V one = splat<V>(1.0f);
};

// Window maxima to gain targets. A divisor at or below the threshold gives a
// quotient of at least 1 (division rounds monotonically), so the target is 1
// and a group where every divisor is that low skips the divisions.
template <typename V>
[[gnu::always_inline]] inline void targetLanes(V maxL, V maxR, const Limits<V>& k, V& targetL, V& targetR) {
    const V maxBoth = simd::maxLanes(maxL, maxR);
    const V divisorL = simd::maxLanes(maxL + k.link * (maxBoth - maxL), k.floor);
    const V divisorR = simd::maxLanes(maxR + k.link * (maxBoth - maxR), k.floor);
    if constexpr (!std::is_same_v<V, float>) {
        if (allLanes((divisorL <= k.threshold) & (divisorR <= k.threshold))) {
            targetL = k.one;
            targetR = k.one;
            return;
        }
    }
    targetL = simd::minLanes(k.threshold / divisorL, k.one);
    targetR = simd::minLanes(k.threshold / divisorR, k.one);
}

// A gain whose step towards a target returns it bit for bit stays there for
// as long as the target stays: a group with one target in every lane leaves
// such a gain as it is, and its eight steps drop out of the chain.
[[gnu::always_inline]] inline bool groupGainSettled(float gain, Float8 targets, float attack, float release) {
    const float target = targets[0];
    return std::bit_cast<uint32_t>(smoothGain(gain, target, attack, release)) == std::bit_cast<uint32_t>(gain) &&
           sameBits(targets, splat<Float8>(target));
}

// The safety clamp on delayed samples with their smoothed gains. The clamp
// only lowers a gain above T / |sample| of either channel. If the rounded
// product gain·divisor lies below T, so does the exact one (rounding is
// monotonic), hence gain ≤ T / divisor, and the clamp leaves the gain as it
// is: a group where that holds for both gains and samples needs no division.
// Only for a normal T: a product flushed to zero proves nothing below it.
template <typename V>
[[gnu::always_inline]] inline void clampLanes(V delayedL, V delayedR, V gainL, V gainR, const Limits<V>& k,
                                              bool provable, V& outL, V& outR, V& gainReduction) {
    const V divisorL = simd::maxLanes(absOf(delayedL), k.floor);
    const V divisorR = simd::maxLanes(absOf(delayedR), k.floor);
    V appliedL = gainL;
    V appliedR = gainR;
    bool mayClamp = true;
    if constexpr (!std::is_same_v<V, float>) {
        const V gainMax = simd::maxLanes(gainL, gainR);
        mayClamp = !(provable && allLanes((gainMax * divisorL < k.threshold) & (gainMax * divisorR < k.threshold)));
    }
    if (mayClamp) {
        const V clampL = k.threshold / divisorL;
        const V clampR = k.threshold / divisorR;
        const V clampMin = simd::minLanes(clampL, clampR);
        appliedL = simd::minLanes(gainL, simd::maxLanes(clampL + k.link * (clampMin - clampL), clampMin));
        appliedR = simd::minLanes(gainR, simd::maxLanes(clampR + k.link * (clampMin - clampR), clampMin));
    }
    gainReduction = k.one - simd::minLanes(appliedL, appliedR);
    outL = delayedL * appliedL;
    outR = delayedR * appliedR;
}

// The limits of the clamp in lanes and alone, set up once per run.
struct ClampLimits {
    Limits<Float8> lanes;
    Limits<float> single;
    bool provable;

    ClampLimits(float threshold, float link)
        : lanes{splat<Float8>(threshold), splat<Float8>(link)}, single{threshold, link},
          provable(threshold >= FLT_MIN) {}
};

// The part of a run that meets one straight stretch of the delay line: the
// run's samples [from, to) against the lines from lineL and lineR on, read
// and refilled in place. gainsAt(i, gL, gR) yields the smoothed gains of
// sample i, or of the eight samples from i for the lane types.
template <typename GainsAt>
[[gnu::always_inline]] inline void clampStretch(float* lineL, float* lineR, const StereoRun& audio, int32_t from,
                                                int32_t to, const ClampLimits& limits, GainsAt gainsAt,
                                                StereoRun& out, float* gainReductions) {
    const Limits<Float8>& lanes = limits.lanes;
    const bool provable = limits.provable;
    int32_t i = from;
    for (; i + kLaneSamples <= to; i += kLaneSamples, lineL += kLaneSamples, lineR += kLaneSamples) {
        Float8 gainL;
        Float8 gainR;
        gainsAt(i, gainL, gainR);
        const Float8 delayedL = load8(lineL);
        const Float8 delayedR = load8(lineR);
        // Through lane values: a plain copy of these bytes is split into
        // 16-byte moves even where lanes are 32 bytes wide.
        store8(lineL, load8(audio.left + i));
        store8(lineR, load8(audio.right + i));
        Float8 outL;
        Float8 outR;
        Float8 reduction;
        clampLanes(delayedL, delayedR, gainL, gainR, lanes, provable, outL, outR, reduction);
        store8(out.left + i, outL);
        store8(out.right + i, outR);
        store8(gainReductions + i, reduction);
    }
    const Limits<float>& single = limits.single;
    for (; i < to; ++i, ++lineL, ++lineR) {
        float gainL;
        float gainR;
        gainsAt(i, gainL, gainR);
        const float delayedL = *lineL;
        const float delayedR = *lineR;
        *lineL = audio.left[i];
        *lineR = audio.right[i];
        clampLanes(delayedL, delayedR, gainL, gainR, single, false, out.left[i], out.right[i], gainReductions[i]);
    }
}

// The delay line in at most two straight stretches of the run; runs mostly
// meet only one, also those that end right at the line's end.
template <typename GainsAt>
[[gnu::always_inline]] inline void clampRun(LookaheadLimiter& limiter, const StereoRun& audio, int32_t n,
                                            const ClampLimits& limits, GainsAt gainsAt, StereoRun& out,
                                            float* gainReductions) {
    const int32_t pos = limiter.delayPos;
    const int32_t toEnd = kLookaheadSamples - pos;
    if (n <= toEnd) {
        clampStretch(limiter.delay[0] + pos, limiter.delay[1] + pos, audio, 0, n, limits, gainsAt, out,
                     gainReductions);
        limiter.delayPos = n == toEnd ? 0 : pos + n;
    } else {
        clampStretch(limiter.delay[0] + pos, limiter.delay[1] + pos, audio, 0, toEnd, limits, gainsAt, out,
                     gainReductions);
        clampStretch(limiter.delay[0], limiter.delay[1], audio, toEnd, n, limits, gainsAt, out, gainReductions);
        limiter.delayPos = n - toEnd;
    }
    limiter.gainReduction = gainReductions[n - 1];
}

}  // namespace

namespace {

// Below the threshold by this factor a linked maximum stays below it: the
// link's three roundings grow a value by less than (1 + 2^-24)^3, and this
// product's own rounding by less than 2^-24.
constexpr float kIdleMargin = 1.0f - 0x1p-20f;

// The largest of the eight lanes (max regroups exactly).
[[gnu::always_inline]] inline float largestLane(Float8 v) {
    const simd::Float4 low = __builtin_shufflevector(v, v, 0, 1, 2, 3);
    const simd::Float4 high = __builtin_shufflevector(v, v, 4, 5, 6, 7);
    simd::Float4 m = simd::maxLanes(low, high);
    m = simd::maxLanes(m, __builtin_shufflevector(m, m, 2, 3, 2, 3));
    return std::max(m[0], m[1]);
}

// True when every target of the run is provably 1: each window maximum is at
// most the largest detector value of the run or live entry of its window;
// the linked maximum of two such values, and the divisor floor, stay at or
// below the threshold, so every quotient is at least 1 (division rounds
// monotonically). NaN thresholds never pass; the caller checks the link.
// `bound` receives the bound on both windows and the run.
[[gnu::always_inline]] inline bool targetsAllOne(const SlidingMaximum (&window)[2], const StereoRun& detector,
                                                 int32_t n, float threshold, float& bound) {
    if (!(threshold >= kDivisorFloor)) return false;
    bound = std::max(window[0].upperBound(), window[1].upperBound());
    int32_t i = 0;
    if (n >= kLaneSamples) {
        Float8 largest = simd::maxLanes(load8(detector.left), load8(detector.right));
        for (i = kLaneSamples; i + kLaneSamples <= n; i += kLaneSamples)
            largest = simd::maxLanes(largest, simd::maxLanes(load8(detector.left + i), load8(detector.right + i)));
        bound = std::max(bound, largestLane(largest));
    }
    for (; i < n; ++i) bound = std::max({bound, detector.left[i], detector.right[i]});
    return bound <= threshold * kIdleMargin;
}

// A run whose targets are provably all 1 needs no window maxima: its values
// only go into the windows' deferred rings. True for such a run.
[[gnu::always_inline]] inline bool deferIfIdle(SlidingMaximum (&window)[2], const StereoRun& detector, int32_t n,
                                               float threshold, bool linkInRange) {
    float bound = 0.0f;
    if (!linkInRange || !targetsAllOne(window, detector, n, threshold, bound)) return false;
    window[0].defer(detector.left, n, bound);
    window[1].defer(detector.right, n, bound);
    return true;
}

// The targets of a limiter that may act: its window maxima, then the quotients.
[[gnu::always_inline]] inline void actingTargets(LookaheadLimiter& limiter, const StereoRun& detector, int32_t n,
                                                 const ClampLimits& limits, StereoRun& targets) {
    float maxL[kRunSamples];
    float maxR[kRunSamples];
    SlidingMaximum::slidePair(limiter.window[0], limiter.window[1], detector.left, detector.right, n, maxL,
                                     maxR);
    int32_t i = 0;
    for (; i + kLaneSamples <= n; i += kLaneSamples) {
        Float8 targetL;
        Float8 targetR;
        targetLanes(load8(maxL + i), load8(maxR + i), limits.lanes, targetL, targetR);
        store8(targets.left + i, targetL);
        store8(targets.right + i, targetR);
    }
    for (; i < n; ++i) targetLanes(maxL[i], maxR[i], limits.single, targets.left[i], targets.right[i]);
}

}  // namespace

// Limiters mostly sit idle: then their windows only keep the run's values
// (the queues catch up when a limiter may act again), and the bound that
// keeps them idle needs no queue either.
VSB_LANE_VARIANTS
uint32_t LookaheadLimiter::gainTargetsOf(LookaheadLimiter* limiters, int32_t count, const StereoRun* detectors,
                                         int32_t n, const float* thresholds, float link, StereoRun* targets) {
    const bool linkInRange = link >= 0.0f && link <= 1.0f;  // NaN is not
    uint32_t idle = 0;
    for (int32_t k = 0; k < count; ++k) {
        LookaheadLimiter& limiter = limiters[k];
        if (deferIfIdle(limiter.window, detectors[k], n, thresholds[k], linkInRange))
            idle |= 1u << k;
        else
            actingTargets(limiter, detectors[k], n, ClampLimits(thresholds[k], link), targets[k]);
    }
    return idle;
}

VSB_LANE_VARIANTS
void LookaheadLimiter::applyGainsOf(LookaheadLimiter* limiters, int32_t count, const StereoRun* audio,
                                    const StereoRun* gains, int32_t n, const float* thresholds, float link,
                                    StereoRun* out, float* gainReductions) {
    for (int32_t k = 0; k < count; ++k) {
        LookaheadLimiter& limiter = limiters[k];
        float* const reductions = gainReductions + k * kRunSamples;
        const ClampLimits limits(thresholds[k], link);
        if (gains != nullptr) {
            const StereoRun& run = gains[k];
            const auto gainsAt = [&run](int32_t i, auto& gainL, auto& gainR) __attribute__((always_inline)) {
                std::memcpy(&gainL, run.left + i, sizeof gainL);
                std::memcpy(&gainR, run.right + i, sizeof gainR);
            };
            clampRun(limiter, audio[k], n, limits, gainsAt, out[k], reductions);
        } else {
            const float heldL = limiter.gain[0];
            const float heldR = limiter.gain[1];
            const Float8 heldLanesL = splat<Float8>(heldL);
            const Float8 heldLanesR = splat<Float8>(heldR);
            const auto gainsAt = [&](int32_t, auto& gainL, auto& gainR) __attribute__((always_inline)) {
                if constexpr (std::is_same_v<std::remove_reference_t<decltype(gainL)>, float>) {
                    gainL = heldL;
                    gainR = heldR;
                } else {
                    gainL = heldLanesL;
                    gainR = heldLanesR;
                }
            };
            clampRun(limiter, audio[k], n, limits, gainsAt, out[k], reductions);
        }
    }
}

// The same steps as process, fused per group of eight samples: targets, the
// two gain recurrences, clamp. Only the recurrences depend on the previous
// sample, so the lane work of the groups can run beside their chain. A run
// whose targets are provably all 1 leaves its windows' queue work deferred
// and steps the gains towards 1 without maxima.
VSB_LANE_VARIANTS
void LookaheadLimiter::processRun(const StereoRun& audio, const StereoRun& detector, int32_t n,
                                    float threshold, float release, float attack, float link, StereoRun& out,
                                    float* gainReductions) {
    const bool linkInRange = link >= 0.0f && link <= 1.0f;  // NaN is not
    const bool idle = deferIfIdle(window, detector, n, threshold, linkInRange);
    float maxL[kRunSamples];
    float maxR[kRunSamples];
    if (!idle) SlidingMaximum::slidePair(window[0], window[1], detector.left, detector.right, n, maxL, maxR);
    const ClampLimits limits(threshold, link);
    const Limits<Float8>& lanes = limits.lanes;
    const Limits<float>& single = limits.single;
    float gL = gain[0];
    float gR = gain[1];
    const auto run = [&]<bool kIdle>() __attribute__((always_inline)) {
        const auto gainsAt = [&](int32_t i, auto& gainL, auto& gainR) __attribute__((always_inline)) {
            if constexpr (std::is_same_v<std::remove_reference_t<decltype(gainL)>, float>) {
                float targetL = single.one;
                float targetR = single.one;
                if constexpr (!kIdle) targetLanes(maxL[i], maxR[i], single, targetL, targetR);
                gL = smoothGain(gL, targetL, attack, release);
                gR = smoothGain(gR, targetR, attack, release);
                gainL = gL;
                gainR = gR;
            } else {
                Float8 targetL = lanes.one;
                Float8 targetR = lanes.one;
                if constexpr (!kIdle) targetLanes(load8(maxL + i), load8(maxR + i), lanes, targetL, targetR);
                if (groupGainSettled(gL, targetL, attack, release) &&
                    groupGainSettled(gR, targetR, attack, release)) {
                    gainL = splat<Float8>(gL);
                    gainR = splat<Float8>(gR);
                    return;
                }
#pragma GCC unroll 8
                for (int32_t k = 0; k < kLaneSamples; ++k) {
                    gL = smoothGain(gL, targetL[k], attack, release);
                    gR = smoothGain(gR, targetR[k], attack, release);
                    gainL[k] = gL;
                    gainR[k] = gR;
                }
            }
        };
        clampRun(*this, audio, n, limits, gainsAt, out, gainReductions);
    };
    if (idle)
        run.template operator()<true>();
    else
        run.template operator()<false>();
    gain[0] = gL;
    gain[1] = gR;
}

}  // namespace vsb
