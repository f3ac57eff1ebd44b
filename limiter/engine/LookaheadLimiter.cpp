#include "LookaheadLimiter.h"

#include "lanes/FourLanes.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <type_traits>

namespace vsb {

namespace {

// Floor of every divisor: a silent detector or sample never divides by zero.
constexpr float kDivisorFloor = 1e-12f;

}  // namespace


namespace {


// The block kernels take a register's samples at a time in lanes (see
// lanes/FourLanes.h) and the rest of a run one by one, both through the same
// lane-generic steps below, each the operation of process in the same order.
using Lanes = simd::LimiterLanes;
using Mask = simd::LimiterMask;
constexpr int32_t kLaneSamples = sizeof(Lanes) / sizeof(float);

using simd::loadLanes;
using simd::maxOf;
using simd::minOf;
using simd::storeLanes;

// The threshold, link, divisor floor and 1, on a float or in every lane.
template <typename V>
struct Limits {
    V threshold;
    V link;
    V floor;
    V one;

    Limits(float thresholdValue, float linkValue) {
        simd::splat(thresholdValue, threshold);
        simd::splat(linkValue, link);
        simd::splat(kDivisorFloor, floor);
        simd::splat(1.0f, one);
    }
};

// Window maxima to gain targets. Every group divides, also one whose divisors
// all lie at or below the threshold (their quotients are at least 1, so the
// targets 1): the limiters that get here act, idle runs leave before, and a
// test for such groups would cost as many instructions as it could skip.
template <typename V>
[[gnu::always_inline]] inline void targetLanes(const V& maxL, const V& maxR, const Limits<V>& k, V& targetL,
                                               V& targetR) {
    V maxBoth;
    V divisorL;
    V divisorR;
    if constexpr (std::is_same_v<V, float>)
        maxOf(maxL, maxR, maxBoth);
    else
        simd::largerDetectors(maxL, maxR, maxBoth);  // window maxima are detector values
    simd::maxOfBound(maxL + k.link * (maxBoth - maxL), k.floor, divisorL);
    simd::maxOfBound(maxR + k.link * (maxBoth - maxR), k.floor, divisorR);
    simd::minOfBound(k.threshold / divisorL, k.one, targetL);
    simd::minOfBound(k.threshold / divisorR, k.one, targetR);
}

// Every target of the group has the bits of the first.
[[gnu::always_inline]] inline bool uniformTargets(const Lanes& targets) {
    Lanes first;
    simd::splat(targets[0], first);
    return simd::sameBits(targets, first);
}

// A gain whose step towards a target returns it bit for bit stays there for
// as long as the target stays: a group with one target in every lane leaves
// such a gain as it is, and its steps drop out of the chain.
[[gnu::always_inline]] inline bool groupGainSettled(float gain, const Lanes& targets, float attack, float release) {
    if (std::bit_cast<uint32_t>(smoothGain(gain, targets[0], attack, release)) != std::bit_cast<uint32_t>(gain))
        return false;
    return uniformTargets(targets);
}

// The safety clamp on delayed samples with their smoothed gains. The clamp
// only lowers a gain above T / |sample| of either channel. If the rounded
// product gain·divisor lies below T, so does the exact one (rounding is
// monotonic), hence gain ≤ T / divisor, and the clamp leaves the gain as it
// is: lanes where that holds for both gains and samples need no division.
// One product per lane covers both channels: the larger gain with the larger
// divisor (a negative gain lies below every bound anyway). Only for a normal
// T: a product flushed to zero proves nothing below it.
template <typename V>
[[gnu::always_inline]] inline void clampProof(const V& magnitudeL, const V& magnitudeR, const V& gainL,
                                              const V& gainR, const Limits<V>& k, Mask& proven) {
    V gainMax;
    simd::maxForProof(gainL, gainR, gainMax);
    V divisorMax;
    simd::maxForProof(magnitudeL, magnitudeR, divisorMax);
    simd::maxForProof(divisorMax, k.floor, divisorMax);
    simd::below(gainMax * divisorMax, k.threshold, proven);
}

// The clamp itself, skipped where it is proven to leave both gains, and the
// outputs with the gains applied.
template <typename V>
[[gnu::always_inline]] inline void clampApply(const V& delayedL, const V& delayedR, const V& magnitudeL,
                                              const V& magnitudeR, const V& gainL, const V& gainR,
                                              const Limits<V>& k, bool mayClamp, V& outL, V& outR,
                                              V& gainReduction) {
    V appliedL = gainL;
    V appliedR = gainR;
    // The unclamped reduction on every path: with gains held over a run it
    // stays the same and leaves the loop (a conditional one would not).
    V applied;
    minOf(gainL, gainR, applied);
    gainReduction = k.one - applied;
#if defined(__aarch64__)
    // Keeps the subtraction ahead of the branch, where a held run's one
    // leaves the loop; GCC would sink it into the path that keeps it.
    if constexpr (!std::is_same_v<V, float>) {
        asm("" : "+w"(gainReduction));
    }
#endif
    if (mayClamp) {
        V divisorL;
        V divisorR;
        maxOf(magnitudeL, k.floor, divisorL);
        maxOf(magnitudeR, k.floor, divisorR);
        V clampL;
        V clampR;
        simd::quotientApart(k.threshold, divisorL, clampL);
        simd::quotientApart(k.threshold, divisorR, clampR);
        V clampMin;
        minOf(clampL, clampR, clampMin);
        V linkedL;
        V linkedR;
        maxOf(clampL + k.link * (clampMin - clampL), clampMin, linkedL);
        maxOf(clampR + k.link * (clampMin - clampR), clampMin, linkedR);
        minOf(gainL, linkedL, appliedL);
        minOf(gainR, linkedR, appliedR);
        minOf(appliedL, appliedR, applied);
        gainReduction = k.one - applied;
    }
    outL = delayedL * appliedL;
    outR = delayedR * appliedR;
}

// Both steps for one sample, which always takes the clamp.
[[gnu::always_inline]] inline void clampSample(float delayedL, float delayedR, float gainL, float gainR,
                                               const Limits<float>& k, float& outL, float& outR,
                                               float& gainReduction) {
    clampApply(delayedL, delayedR, std::fabs(delayedL), std::fabs(delayedR), gainL, gainR, k, true, outL, outR,
               gainReduction);
}

// Two groups of lanes under one proof of the clamp where registers hold
// both (see clampGroups).
#if defined(__aarch64__)
constexpr bool kPairedProofs = true;
#else
constexpr bool kPairedProofs = false;
#endif

// The limits of the clamp in lanes and alone, set up once per run.
struct ClampLimits {
    Limits<Lanes> lanes;
    Limits<float> single;
    bool provable;

    ClampLimits(float threshold, float link)
        : lanes(threshold, link), single(threshold, link), provable(threshold >= FLT_MIN) {}

    // Another limiter's threshold under the same link.
    [[gnu::always_inline]] void setThreshold(float threshold) {
        simd::splat(threshold, lanes.threshold);
        single.threshold = threshold;
        provable = threshold >= FLT_MIN;
    }
};

// One group of lanes of the clamp: its gains and delayed samples.
struct ClampGroup {
    Lanes gainL;
    Lanes gainR;
    Lanes delayedL;
    Lanes delayedR;
    Lanes magnitudeL;
    Lanes magnitudeR;

    [[gnu::always_inline]] void takeMagnitudes() {
        magnitudeL = delayedL;
        magnitudeR = delayedR;
        simd::makeAbsolute(magnitudeL);
        simd::makeAbsolute(magnitudeR);
    }
};

// The groups of lanes of a stretch (see clampStretch): take(g) brings the
// next group in, proof(g, proven) finds the lanes where the clamp provably
// leaves its gains, give(g, at, mayClamp) puts group g of the samples from
// at out. Where registers are plenty (aarch64), two groups at a time under
// one proof, brought in and put out by `pairs` (see ClampPairs): the clamp
// gives the same bits where it is proven to leave the gains, so a group may
// take it anyway. kProvable: the limits' provable, which holds all run long.
template <bool kProvable, typename Take, typename Proof, typename Give, typename Pairs>
[[gnu::always_inline]] inline void clampGroups(int32_t& i, int32_t to, Take take, Proof proof, Give give,
                                               Pairs& pairs) {
    if constexpr (kPairedProofs) {
        // Counted down: the pairs' pointers step inside their asm.
        for (int32_t pairsLeft = (to - i) / (2 * kLaneSamples); pairsLeft > 0; --pairsLeft) {
            ClampGroup first{};
            ClampGroup second{};
            pairs.take(i, first, second);
            bool mayClamp = true;
            if constexpr (kProvable) mayClamp = !pairs.proven(first, second);
            pairs.give(first, second, mayClamp);
        }
    }
#pragma GCC unroll 2
    for (; i + kLaneSamples <= to;) {
        const int32_t at = i;
        ClampGroup group{};
        take(group);
        bool mayClamp = true;
        if constexpr (kProvable) {
            Mask proven;
            proof(group, proven);
            mayClamp = !simd::allLanes(proven);
        }
        give(group, at, mayClamp);
    }
}

// The two channels' delay lines from a place on, stepped together: the
// stretch's pointers, by reference (GCC steps them in the accesses then).
// The pairs of aarch64 step only the left one (see ClampPairs): the right
// one's place follows from it there.
struct DelayLines {
#if defined(__aarch64__)
    float (&delay)[2][kLookaheadSamples];
    float*& left;

    [[gnu::always_inline]] float* right() const { return delay[1] + (left - delay[0]); }
    [[gnu::always_inline]] void step(int32_t k) { left += k; }
#else
    float*& left;
    float*& rightAt;

    [[gnu::always_inline]] float* right() const { return rightAt; }
    [[gnu::always_inline]] void step(int32_t k) {
        left += k;
        rightAt += k;
    }
#endif
};

// The gains of a limiter that holds them all run long, for clampRun.
struct HeldGains {
    float left;
    float right;
    Lanes lanesL;
    Lanes lanesR;

    HeldGains(float gainL, float gainR) : left(gainL), right(gainR) {
        simd::splat(gainL, lanesL);
        simd::splat(gainR, lanesR);
    }

    [[gnu::always_inline]] void operator()(int32_t, float& gainL, float& gainR) const {
        gainL = left;
        gainR = right;
    }
    [[gnu::always_inline]] void operator()(int32_t, Lanes& gainL, Lanes& gainR) const {
        gainL = lanesL;
        gainR = lanesR;
    }
};

#if defined(__aarch64__)
template <typename GainsAt>
constexpr bool kHeldGains = std::is_same_v<GainsAt, HeldGains>;

// Two groups of a stretch at a time on aarch64: each stream's two registers
// in one load or store of a pair, which steps the left channel's pointer on
// by itself; the right channel lies a fixed distance on in the same object.
template <typename GainsAt>
struct ClampPairs {
    const GainsAt& gainsAt;
    const Limits<Lanes>& lanes;
    const StereoRun& audio;
    float (&delay)[2][kLookaheadSamples];
    StereoRun& out;
    float* reductions;  // the run's, from its first sample
    float*& line;
    const float* audioAt;
    float* outAt;
    float* reductionsAt;
    // Held gains: the gain of their proof (see proven), and T, or −inf where
    // the divisor floor with that gain fails it already (nothing is proven).
    float heldGain = kHeldGains<GainsAt> ? heldProofGain() : 0.0f;
    float heldThreshold = kHeldGains<GainsAt> ? heldProofThreshold() : 0.0f;

    [[gnu::always_inline]] float heldProofGain() const {
        Lanes both;
        Lanes gainL;
        Lanes gainR;
        gainsAt(0, gainL, gainR);
        simd::maxForProof(gainL, gainR, both);
        return both[0];
    }
    [[gnu::always_inline]] float heldProofThreshold() const {
        return heldGain * lanes.floor[0] < lanes.threshold[0] ? lanes.threshold[0] : -INFINITY;
    }

    [[gnu::always_inline]] void take(int32_t& i, ClampGroup& a, ClampGroup& b) {
        gainsAt(i, a.gainL, a.gainR);
        gainsAt(i + kLaneSamples, b.gainL, b.gainR);
        Lanes delayedL[2];
        Lanes delayedR[2];
        simd::loadPairs<kLookaheadSamples>(line, delay, delayedL, delayedR);
        Lanes inL[2];
        Lanes inR[2];
        simd::loadPairsAdvancing<kRunSamples>(audioAt, audio, inL, inR);
        simd::storePairsAdvancing<kLookaheadSamples>(line, delay, inL, inR);
        a.delayedL = delayedL[0];
        b.delayedL = delayedL[1];
        a.delayedR = delayedR[0];
        b.delayedR = delayedR[1];
        a.takeMagnitudes();
        b.takeMagnitudes();
        i += 2 * kLaneSamples;
    }

    // One proof for both groups (see clampProof): the largest of their
    // products, over all lanes, below T proves every lane of either (a NaN
    // one proves nothing). Held gains are one gain g ≥ both in every lane:
    // then the largest divisor of all lanes takes it in a single product.
    // As rounding is monotonic, g·max(d, floor) below T is g·d and g·floor
    // below T, the latter the same all run long (and a g ≤ 0 makes every
    // product of a finite d at most 0).
    [[gnu::always_inline]] bool proven(const ClampGroup& a, const ClampGroup& b) const {
        Lanes divisorA;
        Lanes divisorB;
        simd::maxForProof(a.magnitudeL, a.magnitudeR, divisorA);
        simd::maxForProof(b.magnitudeL, b.magnitudeR, divisorB);
        if constexpr (kHeldGains<GainsAt>) {
            Lanes divisor;
            simd::maxForProof(divisorA, divisorB, divisor);
            return heldGain * simd::largestForProof(divisor) < heldThreshold;
        } else {
            Lanes gainA;
            Lanes gainB;
            simd::maxForProof(a.gainL, a.gainR, gainA);
            simd::maxForProof(b.gainL, b.gainR, gainB);
            simd::maxForProof(divisorA, lanes.floor, divisorA);
            simd::maxForProof(divisorB, lanes.floor, divisorB);
            Lanes product;
            simd::maxForProof(gainA * divisorA, gainB * divisorB, product);
            return simd::largestForProof(product) < lanes.threshold[0];
        }
    }

    // The outputs without the clamp, put out by stores that step the
    // pointers; where the clamp may act, its outputs overwrite them then.
    // The advancing stores lie on a single path: around a branch GCC would
    // copy their pointers.
    [[gnu::always_inline]] void give(const ClampGroup& a, const ClampGroup& b, bool mayClamp) {
        Lanes outL[2];
        Lanes outR[2];
        Lanes reduction[2];
        const auto apply = [&](bool clamp) __attribute__((always_inline)) {
            clampApply(a.delayedL, a.delayedR, a.magnitudeL, a.magnitudeR, a.gainL, a.gainR, lanes, clamp, outL[0],
                       outR[0], reduction[0]);
            clampApply(b.delayedL, b.delayedR, b.magnitudeL, b.magnitudeR, b.gainL, b.gainR, lanes, clamp, outL[1],
                       outR[1], reduction[1]);
        };
        auto& reductionsRun = *reinterpret_cast<float(*)[kRunSamples]>(reductions);
        apply(false);
        simd::storePairsAdvancing<kRunSamples>(outAt, out, outL, outR);
        simd::storePairAdvancing(reductionsAt, reductionsRun, reduction);
        if (mayClamp) {
            apply(true);
            simd::storePairs<kRunSamples>(outAt - 2 * kLaneSamples, out, outL, outR);
            simd::storePair(reductionsAt - 2 * kLaneSamples, reductionsRun, reduction);
        }
    }
};
#else
struct ClampPairs {};
#endif

// The part of a run that meets one straight stretch of the delay line: the
// run's samples [from, to) against the lines from `pos` on, read and
// refilled in place. gainsAt(i, gL, gR) yields the smoothed gains of sample
// i, or of the kLaneSamples samples from i for the lane types.
template <typename GainsAt>
[[gnu::always_inline]] inline void clampStretch(float (&delay)[2][kLookaheadSamples], int32_t pos,
                                                const StereoRun& audio, int32_t from, int32_t to,
                                                const ClampLimits& limits, GainsAt gainsAt, StereoRun& out,
                                                float* gainReductions) {
    const Limits<Lanes>& lanes = limits.lanes;
    int32_t i = from;
    float* lineL = delay[0] + pos;
#if defined(__aarch64__)
    DelayLines lines{delay, lineL};
    ClampPairs<GainsAt> pairs{gainsAt, lanes, audio, delay, out, gainReductions, lines.left, audio.left + from,
                              out.left + from, gainReductions + from};
#else
    float* lineR = delay[1] + pos;
    DelayLines lines{lineL, lineR};
    ClampPairs pairs;
#endif
    // In with this run's samples into the line.
    const auto take = [&](ClampGroup& g) __attribute__((always_inline)) {
        gainsAt(i, g.gainL, g.gainR);
        loadLanes(lines.left, g.delayedL);
        loadLanes(lines.right(), g.delayedR);
        // Through lane values: a plain copy of these bytes is split into
        // 16-byte moves even where lanes are 32 bytes wide.
        Lanes inL;
        Lanes inR;
        loadLanes(audio.left + i, inL);
        loadLanes(audio.right + i, inR);
        storeLanes(lines.left, inL);
        storeLanes(lines.right(), inR);
        g.takeMagnitudes();
        i += kLaneSamples;
        lines.step(kLaneSamples);
    };
    const auto proof = [&](const ClampGroup& g, Mask& proven) __attribute__((always_inline)) {
        clampProof(g.magnitudeL, g.magnitudeR, g.gainL, g.gainR, lanes, proven);
    };
    const auto give = [&](const ClampGroup& g, int32_t at, bool mayClamp) __attribute__((always_inline)) {
        Lanes outL;
        Lanes outR;
        Lanes reduction;
        clampApply(g.delayedL, g.delayedR, g.magnitudeL, g.magnitudeR, g.gainL, g.gainR, lanes, mayClamp, outL, outR,
                   reduction);
        storeLanes(out.left + at, outL);
        storeLanes(out.right + at, outR);
        storeLanes(gainReductions + at, reduction);
    };
    if (limits.provable)
        clampGroups<true>(i, to, take, proof, give, pairs);
    else
        clampGroups<false>(i, to, take, proof, give, pairs);
    for (; i < to; ++i, lines.step(1)) {
        float gainL;
        float gainR;
        gainsAt(i, gainL, gainR);
        const float delayedL = *lines.left;
        const float delayedR = *lines.right();
        *lines.left = audio.left[i];
        *lines.right() = audio.right[i];
        clampSample(delayedL, delayedR, gainL, gainR, limits.single, out.left[i], out.right[i], gainReductions[i]);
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
        clampStretch(limiter.delay, pos, audio, 0, n, limits, gainsAt, out, gainReductions);
        limiter.delayPos = n == toEnd ? 0 : pos + n;
    } else {
        clampStretch(limiter.delay, pos, audio, 0, toEnd, limits, gainsAt, out, gainReductions);
        clampStretch(limiter.delay, 0, audio, toEnd, n, limits, gainsAt, out, gainReductions);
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

// True when every target of the run is provably 1: each window maximum is at
// most the largest detector value of the run or live entry of its window;
// the linked maximum of two such values, and the divisor floor, stay at or
// below the threshold, so every quotient is at least 1 (division rounds
// monotonically). NaN thresholds never pass; the caller checks the link.
// Where true, `bound` receives the bound on both windows and the run.
[[gnu::always_inline]] inline bool targetsAllOne(const SlidingMaximum (&window)[2], const StereoRun& detector,
                                                 int32_t n, float threshold, float& bound) {
    if (!(threshold >= kDivisorFloor)) return false;
    bound = std::max(window[0].upperBound(), window[1].upperBound());
    // An acting limiter mostly fails on its windows alone: then the run
    // need not be scanned (the bound only grows with it).
    const float idleBound = threshold * kIdleMargin;
    if (!(bound <= idleBound)) return false;
    int32_t i = 0;
#if defined(__ARM_NEON)
    static_assert(simd::kWholeRun == kRunSamples);
    if (n == kRunSamples) {
        bound = std::max(bound, simd::largestDetector(detector.left, detector.right));
        i = n;
    } else
#endif
    if (n >= kLaneSamples) {
        Lanes left;
        Lanes right;
        Lanes largest;
        loadLanes(detector.left, left);
        loadLanes(detector.right, right);
        simd::largerDetectors(left, right, largest);
#pragma GCC unroll 2
        for (i = kLaneSamples; i + kLaneSamples <= n; i += kLaneSamples) {
            loadLanes(detector.left + i, left);
            loadLanes(detector.right + i, right);
            Lanes both;
            simd::largerDetectors(left, right, both);
            simd::largerDetectors(largest, both, largest);
        }
        bound = std::max(bound, simd::largestLane(largest));
    }
    for (; i < n; ++i) bound = std::max({bound, detector.left[i], detector.right[i]});
    return bound <= idleBound;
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
    SlidingMaximum::VSB_VARIANT_NAME(slidePair)(limiter.window[0], limiter.window[1], detector.left, detector.right, n, maxL,
                                     maxR);
    int32_t i = 0;
#if defined(__aarch64__)
    // Two groups a turn: the maxima by loads of register pairs, the targets
    // by stores of them, each stepping its own pointer.
    const float* fromL = maxL;
    const float* fromR = maxR;
    float* to = targets.left;
    for (; i + 2 * kLaneSamples <= n; i += 2 * kLaneSamples) {
        Lanes windowL[2];
        Lanes windowR[2];
        simd::loadPairStepping<2 * kLaneSamples>(fromL, windowL);
        simd::loadPairStepping<2 * kLaneSamples>(fromR, windowR);
        Lanes targetL[2];
        Lanes targetR[2];
        targetLanes(windowL[0], windowR[0], limits.lanes, targetL[0], targetR[0]);
        targetLanes(windowL[1], windowR[1], limits.lanes, targetL[1], targetR[1]);
        simd::storePairsAdvancing<kRunSamples>(to, targets, targetL, targetR);
    }
#endif
    for (; i + kLaneSamples <= n; i += kLaneSamples) {
        Lanes windowL;
        Lanes windowR;
        loadLanes(maxL + i, windowL);
        loadLanes(maxR + i, windowR);
        Lanes targetL;
        Lanes targetR;
        targetLanes(windowL, windowR, limits.lanes, targetL, targetR);
        storeLanes(targets.left + i, targetL);
        storeLanes(targets.right + i, targetR);
    }
    for (; i < n; ++i) targetLanes(maxL[i], maxR[i], limits.single, targets.left[i], targets.right[i]);
}

}  // namespace

// Limiters mostly sit idle: then their windows only keep the run's values
// (the queues catch up when a limiter may act again), and the bound that
// keeps them idle needs no queue either.
VSB_LANE_VARIANTS
uint32_t LookaheadLimiter::VSB_VARIANT_NAME(gainTargetsOf)(LookaheadLimiter* limiters, int32_t count,
                                                           const StereoRun* detectors, int32_t n,
                                                           const float* thresholds, float link, StereoRun* targets) {
    VSB_NEON_DISPATCH(gainTargetsOfNeon(limiters, count, detectors, n, thresholds, link, targets));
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
void LookaheadLimiter::VSB_VARIANT_NAME(applyGainsOf)(LookaheadLimiter* limiters, int32_t count,
                                                      const StereoRun* audio, const StereoRun* gains, int32_t n,
                                                      const float* thresholds, float link, StereoRun* out,
                                                      float* gainReductions) {
    VSB_NEON_DISPATCH(applyGainsOfNeon(limiters, count, audio, gains, n, thresholds, link, out, gainReductions));
    // The limits stay but for the threshold from one limiter to the next.
    ClampLimits limits(0.0f, link);
    for (int32_t k = 0; k < count; ++k) {
        LookaheadLimiter& limiter = limiters[k];
        float* const reductions = gainReductions + k * kRunSamples;
        limits.setThreshold(thresholds[k]);
        if (gains != nullptr) {
            const StereoRun& run = gains[k];
            const auto gainsAt = [&run](int32_t i, auto& gainL, auto& gainR) __attribute__((always_inline)) {
                simd::loadLanes(run.left + i, gainL);
                simd::loadLanes(run.right + i, gainR);
            };
            clampRun(limiter, audio[k], n, limits, gainsAt, out[k], reductions);
        } else {
            clampRun(limiter, audio[k], n, limits, HeldGains(limiter.gain[0], limiter.gain[1]), out[k], reductions);
        }
    }
}

namespace {

// The smoothed gains of a run for clampRun: per sample, or per group of
// kLaneSamples samples, the targets (1 for an idle run, else from the window
// maxima) and the two gain recurrences. A group whose gains are settled on
// one target skips its steps.
// With pairs, the two gains stay in the lanes of one across the groups.
#if VSB_GAIN_PAIRS
using GainState = simd::Lanes2;
#else
using GainState = float[2];
#endif
[[gnu::always_inline]] inline void setGains(GainState& gains, float gainL, float gainR) {
#if VSB_GAIN_PAIRS
    simd::pairOf(gainL, gainR, gains);
#else
    gains[0] = gainL;
    gains[1] = gainR;
#endif
}

template <bool kIdle>
struct SmoothedGains {
    const float* maxL;
    const float* maxR;
    const ClampLimits& limits;
    float attack;
    float release;
    GainState& state;

    [[gnu::always_inline]] void operator()(int32_t i, float& gainL, float& gainR) const {
        const Limits<float>& single = limits.single;
        float targetL = single.one;
        float targetR = single.one;
        if constexpr (!kIdle) targetLanes(maxL[i], maxR[i], single, targetL, targetR);
        gainL = smoothGain(state[0], targetL, attack, release);
        gainR = smoothGain(state[1], targetR, attack, release);
        setGains(state, gainL, gainR);
    }

    [[gnu::always_inline]] void operator()(int32_t i, Lanes& gainL, Lanes& gainR) const {
        Lanes targetL;
        Lanes targetR;
        groupTargets(i, targetL, targetR);
#if VSB_GAIN_PAIRS
        // Both channels' steps at once in the two lanes of a pair. The first
        // step tells whether the gains are settled (see groupGainSettled).
        simd::Lanes2 pairs[kLaneSamples];
        simd::interleave(targetL, targetR, pairs);
        simd::Lanes2 gains = state;
        simd::Lanes2 attacks;
        simd::Lanes2 releases;
        simd::pairOf(attack, attack, attacks);
        simd::pairOf(release, release, releases);
        const simd::Lanes2 held = gains;
        stepSmoothedGain(gains, pairs[0], attacks, releases);
        if (simd::sameBits(gains, held) && uniformTargets(targetL) && uniformTargets(targetR)) {
            simd::splat(held[0], gainL);
            simd::splat(held[1], gainR);
            return;
        }
        pairs[0] = gains;
#pragma GCC unroll 4
        for (int32_t k = 1; k < kLaneSamples; ++k) {
            stepSmoothedGain(gains, pairs[k], attacks, releases);
            pairs[k] = gains;
        }
        simd::deinterleave(pairs, gainL, gainR);
        state = gains;
#else
        float gL = state[0];
        float gR = state[1];
        if (groupGainSettled(gL, targetL, attack, release) && groupGainSettled(gR, targetR, attack, release)) {
            simd::splat(gL, gainL);
            simd::splat(gR, gainR);
            return;
        }
#pragma GCC unroll 8
        for (int32_t k = 0; k < kLaneSamples; ++k) {
            gL = smoothGain(gL, targetL[k], attack, release);
            gR = smoothGain(gR, targetR[k], attack, release);
            simd::setLane(gainL, k, gL);
            simd::setLane(gainR, k, gR);
        }
        setGains(state, gL, gR);
#endif
    }

    [[gnu::always_inline]] void groupTargets(int32_t i, Lanes& targetL, Lanes& targetR) const {
        const Limits<Lanes>& lanes = limits.lanes;
        targetL = lanes.one;
        targetR = lanes.one;
        if constexpr (!kIdle) {
            Lanes windowL;
            Lanes windowR;
            loadLanes(maxL + i, windowL);
            loadLanes(maxR + i, windowR);
            targetLanes(windowL, windowR, lanes, targetL, targetR);
        }
    }
};

}  // namespace

// The same steps per sample, fused per group of lanes: targets, the
// two gain recurrences, clamp. Only the recurrences depend on the previous
// sample, so the lane work of the groups can run beside their chain. A run
// whose targets are provably all 1 leaves its windows' queue work deferred
// and steps the gains towards 1 without maxima.
VSB_LANE_VARIANTS
void LookaheadLimiter::VSB_VARIANT_NAME(processRun)(const StereoRun& audio, const StereoRun& detector, int32_t n,
                                                    float threshold, float release, float attack, float link,
                                                    StereoRun& out, float* gainReductions) {
    VSB_NEON_DISPATCH(processRunNeon(audio, detector, n, threshold, release, attack, link, out, gainReductions));
    const bool linkInRange = link >= 0.0f && link <= 1.0f;  // NaN is not
    const bool idle = deferIfIdle(window, detector, n, threshold, linkInRange);
    float maxL[kRunSamples];
    float maxR[kRunSamples];
    if (!idle) SlidingMaximum::VSB_VARIANT_NAME(slidePair)(window[0], window[1], detector.left, detector.right, n, maxL, maxR);
    // Not const: GCC keeps a const object with a constructor in memory.
    ClampLimits limits(threshold, link);
    GainState gains;
    setGains(gains, gain[0], gain[1]);
    if (idle)
        clampRun(*this, audio, n, limits, SmoothedGains<true>{maxL, maxR, limits, attack, release, gains}, out,
                 gainReductions);
    else
        clampRun(*this, audio, n, limits, SmoothedGains<false>{maxL, maxR, limits, attack, release, gains}, out,
                 gainReductions);
    gain[0] = gains[0];
    gain[1] = gains[1];
}

}  // namespace vsb
