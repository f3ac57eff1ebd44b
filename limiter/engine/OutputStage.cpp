#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "LimiterEngine.h"
#include "lanes/Lanes.h"

namespace vsb {

namespace {

// The final limiter is always fully linked: both channels share one gain.
constexpr float kFinalLink = 1.0f;

constexpr int32_t kLanes = 4;

// The dry mix in lanes of eight: two vectors per step where SSE has no wider.
using simd::Float8;
constexpr int32_t kMixLanes = 8;

using simd::load8;
using simd::store8;

// Gain match undoes a drive above unity, never a cut: on a float or on lanes.
template <typename T>
inline T gainMatchFactor(T mix, T drive) {
    const T one = T{} + 1.0f;
    return one - mix * (one - one / simd::maxLanes(drive, one));
}

// Every mix of the run is +0 (the ramp of a gain match that is off) and every
// drive a number: each factor is then 1 − (+0)·(1 − 1/max(drive, 1)) = 1, as
// 1 − 1/max(drive, 1) lies in [0, 1].
// Eight lanes at a time, folded once at the end.
[[gnu::always_inline]] inline bool gainMatchOff(const float* mix, const float* drive, int32_t n) {
    simd::Int8 laneBits{};
    simd::Int8 laneUnordered{};
    int32_t i = 0;
    for (; i + kMixLanes <= n; i += kMixLanes) {
        simd::Int8 m;
        std::memcpy(&m, mix + i, sizeof m);
        laneBits |= m;
        Float8 d;
        load8(drive + i, d);
        laneUnordered |= d != d;
    }
    uint64_t words[sizeof(simd::Int8) / sizeof(uint64_t)];
    const simd::Int8 any = laneBits | laneUnordered;
    std::memcpy(words, &any, sizeof words);
    uint32_t bits = static_cast<uint32_t>((words[0] | words[1] | words[2] | words[3]) != 0);
    uint32_t unordered = 0;
    for (; i < n; ++i) {
        bits |= std::bit_cast<uint32_t>(mix[i]);
        unordered |= static_cast<uint32_t>(drive[i] != drive[i]);
    }
    return (bits | unordered) == 0;
}

}  // namespace

VSB_LANE_VARIANTS
void LimiterEngine::processOutput(const StereoRun& sum, const StereoRun& dry, const RunRamps& ramps, int32_t n,
                                  float* outL, float* outR, StereoRun& recon, float* finalGainReductions) {
    const bool matchOff = gainMatchOff(ramps.gainMatchMix, ramps.driveGain, n);
    StereoRun matched;
    if (!matchOff) {
        int32_t i = 0;
        for (; i + kLanes <= n; i += kLanes) {
            const simd::Float4 q =
                gainMatchFactor(simd::load4(ramps.gainMatchMix + i), simd::load4(ramps.driveGain + i));
            simd::store4(matched.left + i, simd::load4(sum.left + i) * q);
            simd::store4(matched.right + i, simd::load4(sum.right + i) * q);
        }
        for (; i < n; ++i) {
            const float q = gainMatchFactor(ramps.gainMatchMix[i], ramps.driveGain[i]);
            matched.left[i] = sum.left[i] * q;
            matched.right[i] = sum.right[i] * q;
        }
    }
    const StereoRun& compensated = matchOff ? sum : matched;

    StereoRun peaks;
    sumPeakEstimator.processRun(compensated.left, compensated.right, n, peaks.left, peaks.right);
    StereoRun wet;
    finalLimiter.processRun(compensated, peaks, n, finalThreshold, finalReleaseCoef, attackCoef, kFinalLink, wet,
                              finalGainReductions);

    // The dry path carries the same 384-sample delay as the two limiters in
    // series: the run in at most two stretches of the ring, each a plain loop.
    // Whole vectors first, spelled out: left to the compiler, the loop gets
    // overlap checks of every array against the outputs on each run.
    const auto mix = [&](int32_t from, int32_t to, int32_t pos) __attribute__((always_inline)) {
        int32_t i = from;
        for (; i + kMixLanes <= to; i += kMixLanes, pos += kMixLanes) {
            Float8 dL;
            Float8 dR;
            load8(dryDelayL + pos, dL);
            load8(dryDelayR + pos, dR);
            Float8 inL;
            Float8 inR;
            load8(dry.left + i, inL);
            load8(dry.right + i, inR);
            store8(dryDelayL + pos, inL);
            store8(dryDelayR + pos, inR);
            Float8 bypass;
            Float8 wetL;
            Float8 wetR;
            load8(ramps.bypassMix + i, bypass);
            load8(wet.left + i, wetL);
            load8(wet.right + i, wetR);
            store8(outL + i, wetL + bypass * (dL - wetL));
            store8(outR + i, wetR + bypass * (dR - wetR));
        }
        for (; i < to; ++i, ++pos) {
            const float dL = dryDelayL[pos];
            const float dR = dryDelayR[pos];
            dryDelayL[pos] = dry.left[i];
            dryDelayR[pos] = dry.right[i];
            const float bypass = ramps.bypassMix[i];
            outL[i] = wet.left[i] + bypass * (dL - wet.left[i]);
            outR[i] = wet.right[i] + bypass * (dR - wet.right[i]);
        }
    };
    const int32_t toWrap = std::min(n, kDryDelaySamples - dryDelayPos);
    mix(0, toWrap, dryDelayPos);
    mix(toWrap, n, 0);
    const int32_t end = dryDelayPos + n;
    dryDelayPos = end >= kDryDelaySamples ? end - kDryDelaySamples : end;

    outputPeakEstimator.processRun(outL, outR, n, recon.left, recon.right);
}

}  // namespace vsb
